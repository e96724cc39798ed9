/*
 * Turns the known phrases in a failure message into Japanese and leaves the text around them, such
 * as a file name, as it is. Two tables are applied in turn to one copy of the message, first the
 * program's own refusals, then the system's error texts.
 */
#include "ui/Reason.h"

#include <cerrno>
#include <cstring>

#include "core/engine/replacing_file.h"

namespace ui {

QString Reason(const QString& system) {
    static const struct {
        int error;
        const char* japanese;
    } kCauses[] = {
        {EACCES, "アクセスが許可されていません"},
        {EPERM, "アクセスが許可されていません"},
        {ENOSPC, "ディスクに空きがありません"},
        {EDQUOT, "ディスクの使用量の上限を超えました"},
        {ENOENT, "そのフォルダまたはファイルはありません"},
        {ENOTDIR, "途中の名前がフォルダではありません"},
        {EROFS, "読み取り専用のファイルシステムです"},
        {EISDIR, "フォルダです"},
    };
    // The refusals of the write rule, before the system's words they may contain.
    static const struct {
        const char* words;
        const char* japanese;
    } kRefusals[] = {
        {mirn::kPlantedLink, "共有フォルダに他のユーザーが置いたリンクです"},
        {mirn::kNotRegular, "通常のファイルではないため置き換えません"},
        {mirn::kWriteProtected, "書き込み禁止のファイルです(所有者に書き込み許可がありません)"},
        {mirn::kNoRoomInPlace, "出力全体を書く場所を確保できないため、元の出力を残しました"},
        {mirn::kOutputKeptIn, "元の出力は途中まで書き換わりました。新しい出力全体を残した先:"},
        {mirn::kOutputLost, "元の出力は途中まで書き換わり、新しい出力も残せませんでした"},
    };
    QString out = system;
    for (const auto& r : kRefusals) {
        const QString words = QString::fromUtf8(r.words);
        if (out.contains(words)) out.replace(words, QString::fromUtf8(r.japanese));
    }
    for (const auto& c : kCauses) {
        // The C library is asked for its wording at run time, so the search follows the current
        // locale. With English messages, "a.txt: No space left on device" becomes "a.txt:
        // ディスクに空きがありません".
        const QString words = QString::fromLocal8Bit(std::strerror(c.error));
        if (out.contains(words)) out.replace(words, QString::fromUtf8(c.japanese));
    }
    // A message in which no phrase was found comes back unchanged.
    return out;
}

}  // namespace ui
