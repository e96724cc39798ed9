// A text area's document holding a text as read for editing, with what writing it back as read
// needs: each line's fingerprint and own end, and the codes kept for it, stored with the block
// that holds the line. A line the user did not change is found again by its fingerprint and
// written with its own bytes; a line changed or added is written with the usual codes.
//
// A long text is held with up to 64 lines in a block, the lines ended by U+2028 inside it:
// filling a document costs the most for each block. In the document U+2028 ends a line as a
// block's end does, whether read or typed (Shift+Enter).
#pragma once

#include <QString>
#include <functional>
#include <string_view>

#include "core/text/lossless.h"

class QPlainTextEdit;
class QTextDocument;

namespace ui {

// Replaces the text of `area` with `text` (consumed: its memory goes as the document fills).
void ShowEditText(QPlainTextEdit* area, mirn::EditText text);

// The characters of the document that `codec` cannot write.
size_t CountUnwritable(const QTextDocument& doc, const mirn::TextCodec& codec);

// Writes every line of the document followed by its line end: a line as read with its own bytes
// and end, a changed line with the end of the line before it, a new line with `lineEnd`; the
// last line (after the text's last line end, empty unless typed into) ends with `lineEnd` too.
// `sink` takes the bytes piece after piece and returns false to stop. Returns false when it did.
bool WriteDocument(const QTextDocument& doc, const mirn::TextCodec& codec, mirn::LineEnd lineEnd,
                   const std::function<bool(std::string_view)>& sink);

}  // namespace ui
