// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/declaration_table.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shared/malloc_ptr.h"

namespace kestroval {
namespace {

// Copies text to *at and points it there.
void move_text(std::string_view *text, char **at) noexcept
{
    if (text->empty()) {
        *text = {};
        return;
    }
    std::memcpy(*at, text->data(), text->size());
    *text = std::string_view(*at, text->size());
    *at += text->size();
}

// Moves d's texts into one block of the allocator's, which it returns; null
// with d as it was when out of memory.
malloc_ptr<char> copy_texts(declaration *d) noexcept
{
    std::size_t size = d->pattern.size() + d->type_text.size() + d->writers.size() + d->readers.size();
    malloc_ptr<char> texts(static_cast<char *>(std::malloc(size == 0 ? 1 : size)));
    if (!texts)
        return texts;
    // one-of's values lie in the type's text, and move with it.
    std::size_t values_at = d->type.values.empty()
                                ? 0
                                : static_cast<std::size_t>(d->type.values.data() - d->type_text.data());
    char *at = texts.get();
    move_text(&d->pattern, &at);
    move_text(&d->type_text, &at);
    move_text(&d->writers, &at);
    move_text(&d->readers, &at);
    if (!d->type.values.empty())
        d->type.values = std::string_view(d->type_text.data() + values_at, d->type.values.size());
    return texts;
}

} // namespace

declaration_table::~declaration_table()
{
    for (entry &e : entries_)
        std::free(e.texts);
}

int declaration_table::add(const declaration &d, std::size_t origin) noexcept
{
    entry *same = nullptr;
    for (entry &e : entries_)
        if (e.decl.prefix == d.prefix && e.decl.pattern == d.pattern)
            same = &e;
    if (same == nullptr && entries_.size() >= max_declarations)
        return -E2BIG;
    if (same == nullptr)
        if (int r = entries_.reserve(entries_.size() + 1); r < 0)
            return r;
    entry copy{d, origin, nullptr};
    malloc_ptr<char> texts = copy_texts(&copy.decl);
    if (!texts)
        return -ENOMEM;
    // From here on the table owns the texts.
    copy.texts = texts.release();
    if (same != nullptr) {
        std::free(same->texts);
        *same = copy;
        return 0;
    }
    // The room is there: this cannot fail.
    return entries_.push(copy);
}

const declaration_table::entry *declaration_table::find(std::string_view name) const noexcept
{
    const entry *best = nullptr;
    for (const entry &e : entries_) {
        if (!e.decl.prefix) {
            if (e.decl.pattern == name)
                return &e;
        } else if (name.substr(0, e.decl.pattern.size()) == e.decl.pattern &&
                   (best == nullptr || e.decl.pattern.size() > best->decl.pattern.size())) {
            best = &e;
        }
    }
    return best;
}

std::string_view declaration_table::writers_for(std::string_view name) const noexcept
{
    const entry *e = find(name);
    if (e == nullptr || (e->decl.prefix && is_guarded_name(name)))
        return {};
    return e->decl.writers;
}

std::string_view declaration_table::readers_for(std::string_view name) const noexcept
{
    if (is_guarded_name(name))
        return {};
    const entry *e = find(name);
    return e == nullptr ? std::string_view{} : e->decl.readers;
}

} // namespace kestroval
