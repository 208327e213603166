/*
 * Reads and writes the instrument modules' text files and reports any failure on the console under
 * the caller's name. Reading keeps each line up to its first "/". Writing goes through SafeFile,
 * whose result selects between an open error and a write error, and it can return the reason to
 * the caller.
 */
#include "instrument/textfile.h"

#include "core/SafeFile.h"
#include "instrument/term.h"

#include <QFile>

bool read_commented_lines(const std::string& path, const char* reporter, std::vector<std::string>* lines)
{
    // Cleared first, so on a false result the vector holds only the lines read before the failure.
    lines->clear();
    QFile file(QFile::decodeName(path.c_str()));
    if (!file.open(QIODevice::ReadOnly)) {
        term_print("\n[ERROR]: (%s) Cannot open file %s !\n", reporter, path.c_str());
        return false;
    }
    while (!file.atEnd()) {
        // readLine keeps the line end. A line with no "/" therefore still ends in "\n" (or
        // "\r\n"), and callers trim it.
        const QByteArray raw = file.readLine();
        if (raw.isEmpty() && file.error() != QFileDevice::NoError) {
            term_print("\n[ERROR]: (%s) Error while reading input file. Aborting !\n", reporter);
            return false;
        }
        std::string line = raw.toStdString();
        const std::size_t slash = line.find('/');
        // Erasing from the "/" to the end of the line also drops the line end.
        if (slash != std::string::npos)
            line.erase(slash);
        lines->push_back(line);
    }
    return true;
}

bool write_text_file(const std::string& path, const std::string& text, const char* reporter, std::string* reason)
{
    const QByteArray bytes(text.data(), int(text.size()));
    QString why;
    const SafeFile::Result result = SafeFile::Write(QFile::decodeName(path.c_str()), bytes, &why);
    if (result == SafeFile::Result::Ok)
        return true;
    // Converted to local 8-bit text so it can be passed to term_print's "%s".
    const QByteArray shown = why.toLocal8Bit();
    if (result == SafeFile::Result::OpenFailed)
        term_print("\n[ERROR]: (%s) Cannot open file %s : %s !\n", reporter, path.c_str(), shown.constData());
    else
        term_print("\n[ERROR]: (%s) Cannot write file %s : %s !\n", reporter, path.c_str(), shown.constData());
    if (reason)
        *reason = why.toStdString();
    return false;
}
