// SPDX-License-Identifier: MIT
#include "Files.h"

#include <QFile>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

void WriteFileAt(const QByteArray& path, const QByteArray& bytes)
{
    // A failed open records the text of errno and leaves the helper here, so write and close never
    // get a negative descriptor.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY2(fd >= 0, std::strerror(errno));
    const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
    // Compared only after the close, because a failed comparison returns at once.
    QCOMPARE(written, ssize_t(bytes.size()));
}

void WriteFile(const QString& name, const QByteArray& bytes)
{
    WriteFileAt(QFile::encodeName(name), bytes);
}
