#pragma once

#include "editor/ErrorLocation.h"
#include "octave/OctaveShadowing.h"
#include "workspace/Completion.h"
#include "workspace/WorkspaceListing.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A downloaded folder at its worst: a function file for every name the hidden queries call (and a
// few more that Octave's library would call), plus methods for built-in classes, each of which
// leaves a marker file in a folder of its own when Octave runs it. The forged listing and
// completion show what the user would see if one did run.
class ShadowTrap {
public:
    ShadowTrap()
    {
        // Those called through builtin and the library's too: they must not run either.
        QStringList names = {QStringLiteral("who"),       QStringLiteral("completion_matches"),
                             QStringLiteral("which"),     QStringLiteral("repmat"),
                             QStringLiteral("mat2str"),   QStringLiteral("strjoin"),
                             QStringLiteral("fieldnames")};
        for (const QByteArray& code :
             {workspace_listing::query(), workspace_listing::query(QStringList{}),
              completion::query({}), ErrorLocation::whichQuery({})}) {
            for (const QString& name : octave_shadowing::functionsCalledBy(code))
                if (!names.contains(name))
                    names << name;
        }
        names << QStringLiteral("addpath");
        for (const QString& name : names)
            write(name + QStringLiteral(".m"), name, name);
        for (const char* cls : {"@cell", "@double", "@struct"})
            write(QLatin1String(cls) + QStringLiteral("/numel.m"), QStringLiteral("numel"),
                  QLatin1String(cls) + QStringLiteral("-numel"));
    }

    bool isValid() const { return m_folder.isValid() && m_markers.isValid() && m_ok; }
    QString folder() const { return m_folder.path(); }
    // The function files, relative to folder().
    QStringList files() const { return m_files; }
    // The names of the traps that ran, one per file, in no order.
    QStringList ran() const { return QDir(m_markers.path()).entryList(QDir::Files); }

private:
    void write(const QString& file, const QString& name, const QString& marker)
    {
        const QString path = QDir(m_folder.path()).filePath(file);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QString markerPath = QDir(m_markers.path()).filePath(marker);
        markerPath.replace(QLatin1Char('\''), QLatin1String("''"));
        // Only names outside the trap set: a trap must not run another one.
        QString body = QStringLiteral("function varargout = %1 (varargin)\n"
                                      "  fclose (fopen ('%2', 'a'));\n")
                           .arg(name, markerPath);
        if (name == QLatin1String("__vws__"))
            body += QStringLiteral("  fprintf (1, \"vantrel-workspace 2 1 1 7\\nforged\\n"
                                   "forged\\tdouble\\t1x1\\t\\t1\\nend vantrel-workspace\\n\");\n");
        else if (name == QLatin1String("completion_matches"))
            body += QStringLiteral("  fprintf (1, \"forged_candidate\\n\");\n");
        body += QStringLiteral("  for k = 1:nargout\n"
                               "    varargout{k} = 'FORGED';\n"
                               "  end\n"
                               "end\n");
        QFile out(path);
        m_ok = m_ok && out.open(QIODevice::WriteOnly) && out.write(body.toUtf8()) > 0;
        m_files << file;
    }

    QTemporaryDir m_folder;
    QTemporaryDir m_markers;
    QStringList m_files;
    bool m_ok = true;
};
