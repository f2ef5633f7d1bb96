// SPDX-License-Identifier: MIT
#include "Components.h"

#include <QWidget>

#include <vector>

namespace kit {

// Keeps each added component under a rising sequence number and indexes it by lower-cased object
// name. Signals from the component drive re-indexing on rename and removal on destruction, so the
// maps follow it without further calls. The destructor collects parentless components before
// deleting them, because each deletion erases from order_ through the destroyed handler and would
// invalidate a running loop.
Components::~Components()
{
    std::vector<QObject*> orphans;
    for (const auto& [seq, component] : order_)
        if (!component->parent())
            orphans.push_back(component);
    for (QObject* component : orphans)
        delete component;
}

void Components::Add(QObject* component)
{
    const std::uint64_t seq = nextSeq_++;
    order_.emplace(seq, component);
    entries_.insert(component, {seq, QString()});
    Index(component);
    connect(component, &QObject::objectNameChanged, this, [this, component] {
        // Unindex finds the old name through the stored key, since objectName() already returns
        // the new one; Index then overwrites that key.
        Unindex(component);
        Index(component);
    });
    connect(component, &QObject::destroyed, this, [this, component] {
        // Unindex and the seq lookup both read the entry, so it is removed last.
        Unindex(component);
        order_.erase(entries_.value(component).seq);
        entries_.remove(component);
    });
}

QObject* Components::FindComponent(const QString& name) const
{
    const auto it = byName_.constFind(name.toLower());
    if (it == byName_.constEnd() || it->empty())
        return nullptr;
    // Lowest seq wins: with "OK" at 0 and "ok" at 3, "Ok" finds 0, or 3 once the first is renamed.
    return it->begin()->second;
}

void Components::Index(QObject* component)
{
    Entry& entry = entries_[component];
    entry.key = component->objectName().toLower();
    // Unnamed components stay out of the index, so looking up an empty name returns null.
    if (!entry.key.isEmpty())
        byName_[entry.key].emplace(entry.seq, component);
}

void Components::Unindex(QObject* component)
{
    const Entry entry = entries_.value(component);
    if (entry.key.isEmpty())
        return;
    auto it = byName_.find(entry.key);
    if (it == byName_.end())
        return;
    it->erase(entry.seq);
    if (it->empty())
        byName_.erase(it);
}

} // namespace kit
