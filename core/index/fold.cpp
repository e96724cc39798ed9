// The forms are kept in pages of 256 code points, each page made whole the first time one of
// its characters is met, under one lock with the one context that runs the normalizer.
#include "core/index/fold.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "core/index/groonga.h"
#include "core/text/escape.h"
#include "core/text/utf8.h"

namespace mirn {
namespace {

constexpr char32_t kPageSize = 256;
constexpr char32_t kCodePoints = 0x110000;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Page {
    std::array<uint32_t, kPageSize + 1> at{};  // form of c: forms[at[c], at[c + 1])
    std::string forms;
};

class Folder {
public:
    Folder() {
        grn_ctx* ctx = context_.get();
        db_ = grn_db_create(ctx, nullptr, nullptr);
        table_ = db_ ? grn_table_create(ctx, nullptr, 0, nullptr, GRN_OBJ_TABLE_HASH_KEY,
                                        grn_ctx_at(ctx, GRN_DB_SHORT_TEXT), nullptr)
                     : nullptr;
        if (!table_) throw std::runtime_error("groonga: " + context_.error());
        GroongaText names(ctx);
        GRN_TEXT_PUTS(ctx, names.get(),
                      "NormalizerNFKC130(\"unify_kana\", true, "
                      "\"unify_kana_voiced_sound_mark\", true)");
        if (grn_obj_set_info(ctx, table_, GRN_INFO_NORMALIZERS, names.get()) != GRN_SUCCESS)
            throw std::runtime_error("groonga: " + context_.error());
    }
    ~Folder() {
        for (auto& p : pages_) delete p.load();
        grn_ctx* ctx = context_.get();
        if (table_) grn_obj_close(ctx, table_);
        if (db_) grn_obj_close(ctx, db_);
    }

    const Page& PageOf(char32_t cp) {
        const size_t n = cp / kPageSize;
        if (const Page* p = pages_[n].load(std::memory_order_acquire)) return *p;
        std::lock_guard lock(mu_);
        if (const Page* p = pages_[n].load(std::memory_order_relaxed)) return *p;
        auto page = std::make_unique<Page>();
        grn_ctx* ctx = context_.get();
        std::string one;
        for (char32_t i = 0; i < kPageSize; ++i) {
            const char32_t c = n * kPageSize + i;
            page->at[i] = static_cast<uint32_t>(page->forms.size());
            if (c >= 0xD800 && c < 0xE000) {  // no character: escapes among them
                page->forms.append(kReplacement);
                continue;
            }
            one.clear();
            AppendUtf8(one, c);
            grn_obj* s = grn_string_open(ctx, one.data(), static_cast<unsigned>(one.size()),
                                         table_, 0);
            const char* folded = nullptr;
            unsigned bytes = 0, chars = 0;
            if (s && grn_string_get_normalized(ctx, s, &folded, &bytes, &chars) == GRN_SUCCESS)
                page->forms.append(folded, bytes);
            else
                page->forms.append(one);  // kept as it is, in the text and in a key alike
            if (s) grn_obj_close(ctx, s);
        }
        page->at[kPageSize] = static_cast<uint32_t>(page->forms.size());
        const Page* made = page.release();
        pages_[n].store(made, std::memory_order_release);
        return *made;
    }

private:
    GroongaContext context_;
    grn_obj* db_ = nullptr;
    grn_obj* table_ = nullptr;
    std::mutex mu_;
    std::array<std::atomic<const Page*>, kCodePoints / kPageSize> pages_{};
};

Folder& TheFolder() {
    static Folder folder;
    return folder;
}

}  // namespace

void FoldForIndex(std::string_view utf8, std::string& out) {
    Folder& folder = TheFolder();
    const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    const Page* last = nullptr;
    char32_t lastPage = kCodePoints;
    for (size_t i = 0; i < n;) {
        if (b[i] < 0x80 && lastPage == 0) {
            const size_t f = last->at[b[i]], t = last->at[b[i] + 1u];
            out.append(last->forms, f, t - f);
            ++i;
            continue;
        }
        // Surrogates read as characters here: the escapes fold like any other of them.
        const size_t len = Utf8SequenceAt(b + i, n - i, true);
        if (len == 0) {
            out.append(kReplacement);
            ++i;
            continue;
        }
        const char32_t cp = Utf8CodePoint(b + i, len);
        if (cp / kPageSize != lastPage) {
            lastPage = cp / kPageSize;
            last = &folder.PageOf(cp);
        }
        const char32_t at = cp % kPageSize;
        out.append(last->forms, last->at[at], last->at[at + 1] - last->at[at]);
        i += len;
    }
}

std::string FoldForIndex(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    FoldForIndex(utf8, out);
    return out;
}

}  // namespace mirn
