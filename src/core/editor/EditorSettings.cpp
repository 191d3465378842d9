/*
 * Loads and saves the editor's preferences and its list of open scripts through an INI store, in a
 * section for each of the two. Both read functions treat the stored text as unreliable: numbers
 * that do not parse fall back to a default, and the others are clamped before use. Both write
 * functions first look at what the store already holds, so that unused features add nothing and
 * leftovers of a longer list are blanked. A scope object selects the section at the start of each
 * of the four functions and puts the caller's section back on every return path.
 */
#include "editor/EditorSettings.h"

#include "settings/TIniPropStorage.h"

#include <QProcess>

namespace {

const QString kPrefsSection = QStringLiteral("Editor");
const QString kFilesSection = QStringLiteral("Editor.Files");
// A damaged count must not make the restore loop for long.
constexpr int kMaxFiles = 200;

// Reads and writes in one section and puts the store back in the section it was in.
class SectionScope {
public:
    // The current section is saved in the initializer list, before the body switches to the new
    // one. The store is held by reference, so it must outlive this object.
    SectionScope(TIniPropStorage& store, const QString& section)
        : m_store(store), m_previous(store.IniSection())
    {
        m_store.setIniSection(section);
    }
    ~SectionScope() { m_store.setIniSection(m_previous); }
    SectionScope(const SectionScope&) = delete;
    SectionScope& operator=(const SectionScope&) = delete;

private:
    TIniPropStorage& m_store;
    QString m_previous;
};

// A missing key reads as an empty string, which toInt rejects just as it rejects words and numbers
// too large for an int, so all of these give def.
int readInt(const TIniPropStorage& store, const QString& key, int def)
{
    bool ok = false;
    const int value = store.ReadStoreString(key, QString()).toInt(&ok);
    return ok ? value : def;
}

bool readBool(const TIniPropStorage& store, const QString& key)
{
    return readInt(store, key, 0) != 0;
}

// The names match what read() compares against. Below is returned after the switch, so a value
// outside the enum also yields a name that can be read back.
QString layoutName(EditorPreferences::Layout layout)
{
    switch (layout) {
    case EditorPreferences::Layout::Beside:
        return QStringLiteral("Beside");
    case EditorPreferences::Layout::Window:
        return QStringLiteral("Window");
    case EditorPreferences::Layout::Below:
        break;
    }
    return QStringLiteral("Below");
}

} // namespace

EditorPreferences EditorPreferences::read(TIniPropStorage& store)
{
    SectionScope scope(store, kPrefsSection);
    EditorPreferences p;
    p.externalEditor = readBool(store, QStringLiteral("External"));
    p.externalCommand = store.ReadStoreString(QStringLiteral("ExternalCommand"), QString());
    p.consoleFontFamily = store.ReadStoreString(QStringLiteral("ConsoleFont"), QString());
    // Zero means the console's own font size, so a negative number becomes "not set" and 5000
    // becomes 200.
    p.consoleFontSize = std::clamp(readInt(store, QStringLiteral("ConsoleFontSize"), 0), 0, 200);
    p.editorFontFamily = store.ReadStoreString(QStringLiteral("EditorFont"), QString());
    p.editorFontSize = std::clamp(readInt(store, QStringLiteral("EditorFontSize"), 0), 0, 200);
    p.darkTheme = readBool(store, QStringLiteral("DarkTheme"));
    // Case is ignored, and a missing or unknown name leaves the default, Below.
    const QString layout = store.ReadStoreString(QStringLiteral("Layout"), QString());
    if (layout.compare(QLatin1String("Beside"), Qt::CaseInsensitive) == 0)
        p.layout = Layout::Beside;
    else if (layout.compare(QLatin1String("Window"), Qt::CaseInsensitive) == 0)
        p.layout = Layout::Window;
    p.splitPermille = std::clamp(readInt(store, QStringLiteral("Split"), 0), 0, 1000);
    p.qtFigures = store.ReadStoreString(QStringLiteral("Figures"), QString())
                      .compare(QLatin1String("qt"), Qt::CaseInsensitive) == 0;
    return p;
}

void EditorPreferences::write(TIniPropStorage& store) const
{
    // The scope must exist before the early return's check, which reads Layout from this section.
    // A full write always stores a nonempty Layout, so finding one means preferences were saved
    // before; going back to the defaults then still overwrites the old values.
    SectionScope scope(store, kPrefsSection);
    // A user who never opened the preferences gets no new section in the file.
    if (*this == EditorPreferences{} &&
        store.ReadStoreString(QStringLiteral("Layout"), QString()).isEmpty())
        return;
    store.WriteStoreString(QStringLiteral("External"), QString::number(externalEditor ? 1 : 0));
    store.WriteStoreString(QStringLiteral("ExternalCommand"), externalCommand);
    store.WriteStoreString(QStringLiteral("ConsoleFont"), consoleFontFamily);
    // Zero is stored as an empty value, which readInt turns into 0 again.
    store.WriteStoreString(QStringLiteral("ConsoleFontSize"),
                           consoleFontSize > 0 ? QString::number(consoleFontSize) : QString());
    // Written only once set, so a file of an older version gains no empty keys.
    if (!editorFontFamily.isEmpty() ||
        !store.ReadStoreString(QStringLiteral("EditorFont"), QString()).isEmpty())
        store.WriteStoreString(QStringLiteral("EditorFont"), editorFontFamily);
    // The second test lets a size that was stored earlier be emptied when the user returns to the
    // default.
    if (editorFontSize > 0 ||
        !store.ReadStoreString(QStringLiteral("EditorFontSize"), QString()).isEmpty())
        store.WriteStoreString(QStringLiteral("EditorFontSize"),
                               editorFontSize > 0 ? QString::number(editorFontSize) : QString());
    store.WriteStoreString(QStringLiteral("DarkTheme"), QString::number(darkTheme ? 1 : 0));
    store.WriteStoreString(QStringLiteral("Layout"), layoutName(layout));
    store.WriteStoreString(QStringLiteral("Split"),
                           splitPermille > 0 ? QString::number(splitPermille) : QString());
    store.WriteStoreString(QStringLiteral("Figures"),
                           qtFigures ? QStringLiteral("qt") : QStringLiteral("fltk"));
}

// The file is appended after the split, as one list element, so blanks or quotes in its path need
// no escaping: "gedit --wait" and "/tmp/a b.m" give three arguments.
QStringList EditorPreferences::externalArguments(const QString& file) const
{
    QStringList arguments = QProcess::splitCommand(externalCommand);
    if (arguments.isEmpty())
        return {};
    arguments << file;
    return arguments;
}

EditorSession EditorSession::read(TIniPropStorage& store)
{
    SectionScope scope(store, kFilesSection);
    EditorSession s;
    const int count = std::clamp(readInt(store, QStringLiteral("Count"), 0), 0, kMaxFiles);
    for (int i = 1; i <= count; ++i) {
        File f;
        f.path = store.ReadStoreString(QStringLiteral("File%1").arg(i), QString());
        f.recovery = store.ReadStoreString(QStringLiteral("Recovery%1").arg(i), QString());
        // An entry with neither a path nor a recovery copy has nothing to open. One with only a
        // recovery copy is kept, since it is unsaved text that never had a file.
        if (f.path.isEmpty() && f.recovery.isEmpty())
            continue;
        f.line = std::max(0, readInt(store, QStringLiteral("Line%1").arg(i), 0));
        f.column = std::max(0, readInt(store, QStringLiteral("Column%1").arg(i), 0));
        s.files << f;
    }
    // Current is stored counting from 1, with 0 or nothing for no script. With three files, a
    // stored 2 gives index 1, a missing value gives -1, and 9 is clamped to 3 and gives index 2.
    s.current =
        std::clamp(readInt(store, QStringLiteral("Current"), 0), 0, int(s.files.size())) - 1;
    return s;
}

void EditorSession::write(TIniPropStorage& store) const
{
    SectionScope scope(store, kFilesSection);
    // The old count has to be read before Count is overwritten below, because it tells how many
    // numbered entries may be left over.
    const int before = std::clamp(readInt(store, QStringLiteral("Count"), 0), 0, kMaxFiles);
    if (files.isEmpty() && before == 0)
        return;
    int n = 0;
    int shownCurrent = -1;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const File& f = files[i];
        // The INI line ends at a line end and loses blanks at its ends; such a name would come
        // back as another file.
        const auto unsafe = [](const QString& p) {
            return p.contains(QLatin1Char('\n')) || p.contains(QLatin1Char('\r')) ||
                   p.trimmed() != p;
        };
        if (unsafe(f.path) || unsafe(f.recovery) || (f.path.isEmpty() && f.recovery.isEmpty()))
            continue;
        // Numbers are given only to entries that are kept, so they stay consecutive. With files a,
        // a skipped one and c, and current at 2, c is written as File2 and Current becomes 2. If
        // the current script itself is skipped, shownCurrent stays -1 and no current script is
        // stored.
        ++n;
        if (i == current)
            shownCurrent = n;
        store.WriteStoreString(QStringLiteral("File%1").arg(n), f.path);
        store.WriteStoreString(QStringLiteral("Line%1").arg(n), QString::number(f.line));
        store.WriteStoreString(QStringLiteral("Column%1").arg(n), QString::number(f.column));
        store.WriteStoreString(QStringLiteral("Recovery%1").arg(n), f.recovery);
    }
    // Blanks the tail of a longer earlier list: with 5 entries before and 2 now, numbers 3 to 5
    // are emptied.
    for (int i = n + 1; i <= before; ++i) {
        store.WriteStoreString(QStringLiteral("File%1").arg(i), QString());
        store.WriteStoreString(QStringLiteral("Line%1").arg(i), QString());
        store.WriteStoreString(QStringLiteral("Column%1").arg(i), QString());
        store.WriteStoreString(QStringLiteral("Recovery%1").arg(i), QString());
    }
    store.WriteStoreString(QStringLiteral("Count"), QString::number(n));
    store.WriteStoreString(QStringLiteral("Current"),
                           shownCurrent > 0 ? QString::number(shownCurrent) : QString());
}
