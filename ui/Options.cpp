// mirn.ini through QSettings in its INI form (UTF-8 in Qt 6).
#include "ui/Options.h"

#include <QFile>
#include <QSettings>

namespace ui {
namespace {

constexpr char kFold[] = "search/fold";

}  // namespace

void LoadOptions(mirn::Record& rec, const QString& path) {
    const QSettings file(path, QSettings::IniFormat);
    const QString fold = file.value(kFold).toString();
    rec.FoldKeys = fold == "true";
}

bool SaveOptions(const mirn::Record& rec, const QString& path) {
    // A folder whose user never changed an option gets no file.
    if (!rec.FoldKeys && !QFile::exists(path)) return true;
    QSettings file(path, QSettings::IniFormat);
    file.setValue(kFold, rec.FoldKeys);
    file.sync();
    return file.status() == QSettings::NoError;
}

}  // namespace ui
