#include "instrument/textfile.h"

#include "core/SafeFile.h"
#include "instrument/term.h"

#include <QFile>

bool write_text_file(const std::string& path, const std::string& text, const char* reporter)
{
    const QByteArray bytes(text.data(), int(text.size()));
    switch (SafeFile::Write(QFile::decodeName(path.c_str()), bytes)) {
    case SafeFile::Result::Ok:
        return true;
    case SafeFile::Result::OpenFailed:
        term_print("\n[ERROR]: (%s) Cannot open file %s !\n", reporter, path.c_str());
        break;
    case SafeFile::Result::WriteFailed:
        term_print("\n[ERROR]: (%s) Cannot write file %s !\n", reporter, path.c_str());
        break;
    }
    return false;
}
