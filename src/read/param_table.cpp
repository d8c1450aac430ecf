// SPDX-License-Identifier: LGPL-2.1-or-later
#include "read/param_table.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kestroval {
namespace {

// A value read while all 61 records were filled: it lives beside the table,
// survives its rebuilds and goes with kestroval_free.
struct overflow_entry {
    // Newest first, as param_overflow_add links at the head.
    overflow_entry *next;
    char *name;
    char *value;
};

constinit overflow_entry *overflow = nullptr;

// The table with what its records point to: kestroval_param holds its
// texts as const, so they are owned here, beside the records, in the same
// allocation.
struct table_block {
    kestroval_param records[table_records];
    struct {
        char *name;
        char *value;
    } texts[table_capacity];
};

// Set and cleared together with param_table, which points at the records inside this block; only
// this pointer is freed.
constinit table_block *table = nullptr;

} // namespace

constinit kestroval_param *param_table = nullptr;
constinit bool table_complete = false;

bool param_table_create() noexcept
{
    // Zero filling gives every record the null name that ends a walk, and leaves unused texts
    // null, which free accepts on release.
    table = static_cast<table_block *>(std::calloc(1, sizeof(table_block)));
    if (table == nullptr) {
        errno = ENOMEM;
        return false;
    }
    param_table = table->records;
    return true;
}

kestroval_param *param_table_free_record() noexcept
{
    // Stops short of the last record, whose null name must remain to end the array.
    for (std::size_t i = 0; i < table_capacity; i++)
        if (param_table[i].name == nullptr)
            return &param_table[i];
    return nullptr;
}

const char *param_table_fill(kestroval_param *record, const char *name,
                             malloc_ptr<char> value) noexcept
{
    // Copied before the value is released from its owner, so on failure the value is freed and the
    // record stays empty.
    char *copy = ::strdup(name);
    if (copy == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    // The record's index picks its owning texts, so record must belong to the current table: the
    // third record uses texts[2].
    auto &texts = table->texts[record - param_table];
    texts.name = copy;
    texts.value = value.release();
    *record = {texts.name, texts.value};
    return texts.value;
}

const char *param_table_find(const char *name) noexcept
{
    if (param_table != nullptr)
        for (const kestroval_param *record = param_table; record->name != nullptr; record++)
            if (std::strcmp(record->name, name) == 0)
                return record->value;
    for (const overflow_entry *entry = overflow; entry != nullptr; entry = entry->next)
        if (std::strcmp(entry->name, name) == 0)
            return entry->value;
    return nullptr;
}

const char *param_overflow_add(const char *name, malloc_ptr<char> value) noexcept
{
    malloc_ptr<overflow_entry> entry(static_cast<overflow_entry *>(std::malloc(sizeof(overflow_entry))));
    // One null test covers both failures; the owners then free the entry and the value.
    char *copy = entry ? ::strdup(name) : nullptr;
    if (copy == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    entry->next = overflow;
    entry->name = copy;
    entry->value = value.release();
    overflow = entry.release();
    return overflow->value;
}

void param_table_release() noexcept
{
    if (table != nullptr) {
        for (const auto &texts : table->texts) {
            std::free(texts.name);
            std::free(texts.value);
        }
        std::free(table);
        table = nullptr;
        param_table = nullptr;
    }
    // Left on, this would make param_list_all return a null table as a complete listing and
    // kestroval_get report ENOENT without trying the file.
    table_complete = false;
}

void param_overflow_release() noexcept
{
    while (overflow_entry *entry = overflow) {
        // The head moves on before the entry that holds the link is freed, and ends null, ready
        // for new additions.
        overflow = entry->next;
        std::free(entry->name);
        std::free(entry->value);
        std::free(entry);
    }
}

} // namespace kestroval
