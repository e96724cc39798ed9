// How a window opens another one and ends the program. Windows know one another only through
// this interface; the program implements it where it is put together (app/).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>

#include "core/state/window_services.h"

class QWidget;

namespace ui {

class HistoryTarget;

// The first `shown` of the `lines` lines of the file `path`, as an editor holds them; `cut`:
// long lines among them are held cut (kCutMark).
struct FilePart {
    std::string path;
    int64_t shown = 0;
    int64_t lines = 0;
    bool cut = false;
};

class Navigator {
public:
    virtual ~Navigator() = default;

    // The single-instance windows: made and loaded on first use, brought forward when open.
    virtual void ShowHitList() = 0;
    virtual void ShowCompound() = 0;
    virtual void ShowBatch() = 0;

    // A new editor or hit text window with its caption, its text and then its height, width,
    // top and left (outer measures) set in that order, shown without waiting. The hit text
    // window's measures come back as the window system made them. An editor puts its caret at
    // the start of line `caretLine` (0-based) and scrolls it into view, or, when that is -1 or
    // past its last line, at the top.
    virtual void OpenEditor(const QString& caption, const QString& text,
                            const mirn::OuterGeometry& place, int caretLine = -1) = 0;
    // An editor as OpenEditor opens it, holding `part` of a longer file: saving over that file
    // asks first. Returns the editor, for a message that concerns it.
    virtual QWidget* OpenEditorOnPart(const QString& caption, const QString& text,
                                      const mirn::OuterGeometry& place, const FilePart& part) = 0;
    // An editor as OpenEditor opens it at a hit: the search's plain keys, and `moreKeys`, are
    // marked where they stand in its text.
    virtual void OpenEditorAtHit(const QString& caption, const QString& text,
                                 const mirn::OuterGeometry& place, int caretLine,
                                 const QStringList& moreKeys) {
        (void)moreKeys;
        OpenEditor(caption, text, place, caretLine);
    }
    virtual mirn::OuterGeometry OpenHitText(const QString& caption, const QString& text,
                                            const mirn::OuterGeometry& place) = 0;

    // The modal dialogs, over `owner`; each returns when it is closed.
    virtual void ChooseTargetFile(QWidget* owner) = 0;
    virtual void EditSettings(QWidget* owner) = 0;
    virtual void EditExcludedExtensions(QWidget* owner) = 0;
    // The file history window; a pick moves `opener`'s lists (HistoryCaller says how).
    virtual void PickFromHistory(QWidget* owner, HistoryTarget& opener) = 0;
    virtual void ChooseFileToRead(QWidget* owner) = 0;
    // The editor's keyword dialog, its box filled with `keyword`.
    virtual void AskFindKeyword(QWidget* owner, const QString& keyword) = 0;

    // The program's help, in a viewer that belongs to `owner`.
    virtual void ShowHelp(QWidget* owner) = 0;

    // Ends the program at once: every window disappears, and from then on no close steps run.
    virtual void EndProgram() = 0;
    virtual bool Ending() const = 0;
};

}  // namespace ui
