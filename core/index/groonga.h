// The embedded Groonga library: one context per thread that uses it, the library started once
// per process. It is loaded when the first index is opened: loading it at start-up cost every
// run a few milliseconds of relocations, and most runs open no index.
#pragma once

#include <groonga.h>

#include <string>

// The library's calls made here; each name below stands for the loaded one.
#define MIRN_GROONGA_CALLS(X)                                                                  \
    X(grn_bulk_write) X(grn_bulk_write_from) X(grn_column_create) X(grn_column_index_update)   \
    X(grn_ctx_at) X(grn_ctx_fin) X(grn_ctx_get) X(grn_ctx_init) X(grn_db_create)               \
    X(grn_db_open) X(grn_fin) X(grn_ii_cursor_close) X(grn_ii_cursor_next)                     \
    X(grn_ii_cursor_open) X(grn_init) X(grn_obj_clear_lock) X(grn_obj_close) X(grn_obj_column) \
    X(grn_obj_flush_recursive) X(grn_obj_get_range) X(grn_obj_get_value) X(grn_obj_id)         \
    X(grn_obj_remove) X(grn_obj_set_info) X(grn_obj_set_value) X(grn_string_get_normalized)    \
    X(grn_string_open) X(grn_table_add) X(grn_table_create) X(grn_table_cursor_close)          \
    X(grn_table_cursor_get_key) X(grn_table_cursor_next) X(grn_table_cursor_open)              \
    X(grn_table_delete) X(grn_table_get) X(grn_table_size) X(grn_vector_add_element)          \
    X(grn_ii_buffer_open) X(grn_ii_buffer_append) X(grn_ii_buffer_commit)                      \
    X(grn_ii_buffer_close) X(grn_ii_estimate_size) X(grn_ctx_use) X(grn_column_cache_open)     \
    X(grn_column_cache_close) X(grn_column_cache_ref)

namespace mirn {

struct GroongaCalls {
#define MIRN_GROONGA_POINTER(name) decltype(&::name) name = nullptr;
    MIRN_GROONGA_CALLS(MIRN_GROONGA_POINTER)
#undef MIRN_GROONGA_POINTER
};

// The loaded library, loaded at the first call; throws std::runtime_error when it cannot be.
const GroongaCalls& Groonga();
// Whether the library can be had; `error` says why not.
bool GroongaLoads(std::string& error);

// A Groonga context; Groonga's objects are used by one thread at a time through one of these.
class GroongaContext {
public:
    GroongaContext();
    ~GroongaContext();
    GroongaContext(const GroongaContext&) = delete;
    GroongaContext& operator=(const GroongaContext&) = delete;
    grn_ctx* get() { return &ctx_; }
    bool failed() const { return ctx_.rc != GRN_SUCCESS; }
    std::string error() const { return ctx_.errbuf; }

private:
    grn_ctx ctx_;
};

}  // namespace mirn

// The library's macros call these too, and so go through the loaded library.
#ifndef MIRN_GROONGA_LOADER
#define grn_bulk_write (::mirn::Groonga().grn_bulk_write)
#define grn_bulk_write_from (::mirn::Groonga().grn_bulk_write_from)
#define grn_column_create (::mirn::Groonga().grn_column_create)
#define grn_column_index_update (::mirn::Groonga().grn_column_index_update)
#define grn_ctx_at (::mirn::Groonga().grn_ctx_at)
#define grn_ctx_fin (::mirn::Groonga().grn_ctx_fin)
#define grn_ctx_get (::mirn::Groonga().grn_ctx_get)
#define grn_ctx_init (::mirn::Groonga().grn_ctx_init)
#define grn_db_create (::mirn::Groonga().grn_db_create)
#define grn_db_open (::mirn::Groonga().grn_db_open)
#define grn_fin (::mirn::Groonga().grn_fin)
#define grn_ii_cursor_close (::mirn::Groonga().grn_ii_cursor_close)
#define grn_ii_cursor_next (::mirn::Groonga().grn_ii_cursor_next)
#define grn_ii_cursor_open (::mirn::Groonga().grn_ii_cursor_open)
#define grn_init (::mirn::Groonga().grn_init)
#define grn_obj_clear_lock (::mirn::Groonga().grn_obj_clear_lock)
#define grn_obj_close (::mirn::Groonga().grn_obj_close)
#define grn_obj_column (::mirn::Groonga().grn_obj_column)
#define grn_obj_flush_recursive (::mirn::Groonga().grn_obj_flush_recursive)
#define grn_obj_get_range (::mirn::Groonga().grn_obj_get_range)
#define grn_obj_get_value (::mirn::Groonga().grn_obj_get_value)
#define grn_obj_id (::mirn::Groonga().grn_obj_id)
#define grn_obj_remove (::mirn::Groonga().grn_obj_remove)
#define grn_obj_set_info (::mirn::Groonga().grn_obj_set_info)
#define grn_obj_set_value (::mirn::Groonga().grn_obj_set_value)
#define grn_string_get_normalized (::mirn::Groonga().grn_string_get_normalized)
#define grn_string_open (::mirn::Groonga().grn_string_open)
#define grn_table_add (::mirn::Groonga().grn_table_add)
#define grn_table_create (::mirn::Groonga().grn_table_create)
#define grn_table_cursor_close (::mirn::Groonga().grn_table_cursor_close)
#define grn_table_cursor_get_key (::mirn::Groonga().grn_table_cursor_get_key)
#define grn_table_cursor_next (::mirn::Groonga().grn_table_cursor_next)
#define grn_table_cursor_open (::mirn::Groonga().grn_table_cursor_open)
#define grn_table_delete (::mirn::Groonga().grn_table_delete)
#define grn_table_get (::mirn::Groonga().grn_table_get)
#define grn_table_size (::mirn::Groonga().grn_table_size)
#define grn_vector_add_element (::mirn::Groonga().grn_vector_add_element)
#define grn_ii_buffer_open (::mirn::Groonga().grn_ii_buffer_open)
#define grn_ii_buffer_append (::mirn::Groonga().grn_ii_buffer_append)
#define grn_ii_buffer_commit (::mirn::Groonga().grn_ii_buffer_commit)
#define grn_ii_buffer_close (::mirn::Groonga().grn_ii_buffer_close)
#define grn_ii_estimate_size (::mirn::Groonga().grn_ii_estimate_size)
#define grn_ctx_use (::mirn::Groonga().grn_ctx_use)
#define grn_column_cache_open (::mirn::Groonga().grn_column_cache_open)
#define grn_column_cache_close (::mirn::Groonga().grn_column_cache_close)
#define grn_column_cache_ref (::mirn::Groonga().grn_column_cache_ref)
#endif

namespace mirn {

// A bulk of text that is freed at the end of its scope.
class GroongaText {
public:
    explicit GroongaText(grn_ctx* ctx, unsigned char domain = GRN_DB_TEXT) : ctx_(ctx) {
        GRN_OBJ_INIT(&obj_, GRN_BULK, 0, domain);
    }
    ~GroongaText() { GRN_OBJ_FIN(ctx_, &obj_); }
    GroongaText(const GroongaText&) = delete;
    GroongaText& operator=(const GroongaText&) = delete;
    grn_obj* get() { return &obj_; }

private:
    grn_ctx* ctx_;
    grn_obj obj_;
};

}  // namespace mirn
