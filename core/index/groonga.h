// The embedded Groonga library: one context per thread that uses it, the library started once
// per process.
#pragma once

#include <groonga.h>

#include <string>

namespace mirn {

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
