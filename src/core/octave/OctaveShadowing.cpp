#include "octave/OctaveShadowing.h"

#include <QDir>
#include <QFileInfo>

namespace octave_shadowing {

namespace {

// The kinds of function file Octave loads from a folder.
const char* const kExtensions[] = {".m", ".oct", ".mex"};

// The classes of the values the listing looks at; methods of other classes are never called.
const char* const kClasses[] = {"double", "single", "char",   "logical", "cell",
                                "struct", "int8",   "int16",  "int32",   "int64",
                                "uint8",  "uint16", "uint32", "uint64",  "function_handle"};

void collect(const QDir& dir, const QString& prefix, QStringList* out)
{
    for (const QString& name : queryFunctions()) {
        for (const char* ext : kExtensions) {
            const QString file = name + QLatin1String(ext);
            if (QFileInfo::exists(dir.filePath(file)))
                *out << prefix + file;
        }
    }
}

} // namespace

const QStringList& queryFunctions()
{
    static const QStringList names = {
        // The listing's entry and what it calls.
        QStringLiteral("__vantrel_workspace__"), QStringLiteral("builtin"), QStringLiteral("whos"),
        QStringLiteral("addpath"), QStringLiteral("__fieldnames__"), QStringLiteral("any"),
        QStringLiteral("cell"), QStringLiteral("cellfun"), QStringLiteral("disp"),
        QStringLiteral("double"), QStringLiteral("evalin"), QStringLiteral("false"),
        QStringLiteral("find"), QStringLiteral("full"), QStringLiteral("func2str"),
        QStringLiteral("imag"), QStringLiteral("isa"), QStringLiteral("ischar"),
        QStringLiteral("iscell"), QStringLiteral("isempty"), QStringLiteral("isfloat"),
        QStringLiteral("isinteger"), QStringLiteral("islogical"), QStringLiteral("isnumeric"),
        QStringLiteral("isreal"), QStringLiteral("isscalar"), QStringLiteral("issparse"),
        QStringLiteral("isstruct"), QStringLiteral("mod"), QStringLiteral("ndims"),
        QStringLiteral("numel"), QStringLiteral("printf"), QStringLiteral("prod"),
        QStringLiteral("real"), QStringLiteral("regexp"), QStringLiteral("regexprep"),
        QStringLiteral("rows"), QStringLiteral("size"), QStringLiteral("sprintf"),
        QStringLiteral("strcmp"), QStringLiteral("strrep"), QStringLiteral("tic"),
        QStringLiteral("toc"), QStringLiteral("vertcat"),
        // Tab completion.
        QStringLiteral("completion_matches"),
        // The editor's look-up of the file that holds a function.
        QStringLiteral("__which__")};
    return names;
}

QStringList shadowingFiles(const QString& dir)
{
    if (dir.isEmpty())
        return {QStringLiteral("?")};
    QStringList out;
    const QDir folder(dir);
    collect(folder, QString(), &out);
    for (const char* cls : kClasses) {
        const QString sub = u'@' + QLatin1String(cls);
        if (QFileInfo(folder.filePath(sub)).isDir())
            collect(QDir(folder.filePath(sub)), sub + u'/', &out);
    }
    return out;
}

QString explanation(const QStringList& files)
{
    constexpr int kNamed = 4;
    QString names = files.mid(0, kNamed).join(QStringLiteral(", "));
    if (files.size() > kNamed)
        names += QStringLiteral(" and %1 more").arg(files.size() - kNamed);
    return QStringLiteral("Octave's current folder holds %1: Octave would run %2 in place of its "
                          "own %3, so Vantrel does not ask it in the background here.")
        .arg(names, files.size() == 1 ? QStringLiteral("that file") : QStringLiteral("them"),
             files.size() == 1 ? QStringLiteral("function") : QStringLiteral("functions"));
}

} // namespace octave_shadowing
