#include "ui/Reason.h"

#include <cerrno>
#include <cstring>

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
    QString out = system;
    for (const auto& c : kCauses) {
        const QString words = QString::fromLocal8Bit(std::strerror(c.error));
        if (out.contains(words)) out.replace(words, QString::fromUtf8(c.japanese));
    }
    return out;
}

}  // namespace ui
