// SPDX-License-Identifier: MIT
#pragma once
// Files a window test lays out in its scratch folder.
#include <QByteArray>
#include <QString>

// Writes the bytes to the file, replacing what it held; a file that cannot be written fails the
// running test. The name is encoded as the program encodes names, so any spelling can be made.
void WriteFile(const QString& name, const QByteArray& bytes);
// The same under the exact bytes of a name, for names in a spelling other than the program's.
void WriteFileAt(const QByteArray& path, const QByteArray& bytes);
