// Times one opening or saving of a file in the editor, or the same text in Qt's text widget
// alone, in a fresh process, and prints "seconds peak_kib": the time of the step and how far
// the resident memory rose above what it was just before it.
//   editor_bench make DIR TEXTS...         writes the test files (Japanese from TEXTS, ASCII)
//   editor_bench open  ours|qt FILE
//   editor_bench save  ours|qt FILE OUT    (the file is opened first, untimed)
// Ours is SEKOVA7 reading and writing as it does; Qt's side is a QPlainTextEdit given the text
// already decoded (setPlainText), and for saving its toPlainText() written as UTF-8.
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/engine/textfile.h"
#include "core/state/record.h"
#include "app/Program.h"
#include "display/editor.h"

namespace {

long StatusKib(const char* key) {
    std::ifstream f("/proc/self/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    return 0;
}

// Starts a measured step: the peak is set back to what is resident now.
long StartPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return StatusKib("VmRSS:");
}

QString DecodedText(const std::string& path) {
    const mirn::EditFile file = mirn::ReadEditFile(path);
    return QString(reinterpret_cast<const QChar*>(file.text.text.data()),
                   qsizetype(file.text.text.size()));
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int Make(int argc, char** argv) {
    const std::string dir = argv[2];
    std::string japanese;
    for (int i = 3; i < argc; ++i) japanese += Slurp(argv[i]);
    if (japanese.empty()) return 2;
    for (int mib : {10, 50}) {
        const size_t size = size_t(mib) << 20;
        std::ofstream jp(dir + "/jp-" + std::to_string(mib) + ".txt", std::ios::binary);
        for (size_t n = 0; n < size; n += japanese.size())
            jp.write(japanese.data(), std::streamsize(std::min(japanese.size(), size - n)));
        std::ofstream ascii(dir + "/ascii-" + std::to_string(mib) + ".txt", std::ios::binary);
        uint64_t seed = 88172645463325252ULL;
        for (size_t n = 0; n < size;) {
            seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
            std::string line = "line " + std::to_string(n) + ":";
            const size_t words = 2 + seed % 14;
            for (size_t w = 0; w < words; ++w) line += " word" + std::to_string((seed >> w) % 97);
            line += "\r\n";
            ascii << line;
            n += line.size();
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "make") return Make(argc, argv);
    if (argc < 4) return 2;
    const std::string step = argv[1], side = argv[2], path = argv[3];
    QApplication app(argc, argv);
    mirn::Record rec;
    Program w(rec, [] {});
    using Clock = std::chrono::steady_clock;
    Clock::time_point start;
    long before = 0;
    auto begin = [&] {
        app.processEvents();
        before = StartPeak();
        start = Clock::now();
    };
    auto end = [&] {
        app.processEvents();
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("%.6f %ld\n", s, StatusKib("VmHWM:") - before);
    };
    if (side == "ours") {
        SEKOVA7* ed = w.NewEditor("新規", "", {6000, 9000, 1000, 1000});
        ed->show();
        if (step == "open") begin();
        ed->ReadFile(path);
        if (step == "open") return end(), 0;
        begin();
        const QString why = ed->Write(QString::fromStdString(argv[4]));
        end();
        return why.isEmpty() ? 0 : 1;
    }
    QPlainTextEdit area;
    area.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    area.resize(600, 400);
    area.show();
    {
        const QString text = DecodedText(path);
        if (step == "open") begin();
        area.setPlainText(text);
    }
    if (step == "open") return end(), 0;
    begin();
    const QByteArray bytes = area.toPlainText().toUtf8();
    QFile out(QString::fromStdString(argv[4]));
    const bool ok = out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    out.close();
    end();
    return ok ? 0 : 1;
}
