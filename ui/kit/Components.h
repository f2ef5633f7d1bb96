// SPDX-License-Identifier: MIT
#pragma once
// The components a window owns, in ownership (creation) order, found by name the way the windows
// expect: letter case ignored, first match wins. An index keeps lookups O(1) on the redraw path.
#include <QHash>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>

namespace kit {

class Components : public QObject {
public:
    Components() = default;
    Components(const Components&) = delete;
    Components& operator=(const Components&) = delete;
    // Deletes the components that are still owned and have no Qt parent to delete them.
    ~Components() override;

    // Appends a component; it leaves the list by itself when destroyed, and renaming re-indexes it.
    void Add(QObject* component);
    QObject* FindComponent(const QString& name) const;
    template <class T>
    T* Find(const QString& name) const
    {
        return dynamic_cast<T*>(FindComponent(name));
    }

    // Ownership order; the map's value is the component.
    const std::map<std::uint64_t, QObject*>& InOrder() const { return order_; }
    int Count() const { return static_cast<int>(order_.size()); }

private:
    void Index(QObject* component);
    void Unindex(QObject* component);

    struct Entry {
        std::uint64_t seq;
        QString key;
    };
    std::uint64_t nextSeq_ = 0;
    std::map<std::uint64_t, QObject*> order_;
    QHash<QObject*, Entry> entries_;
    // Lower-cased name to the components bearing it, by ownership order.
    QHash<QString, std::map<std::uint64_t, QObject*>> byName_;
};

} // namespace kit
