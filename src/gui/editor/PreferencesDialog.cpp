/*
 * Builds the preferences form in code, fills it from a copy of the given preferences, and turns
 * the widgets' state back into preferences on request. The constructor keeps that copy together
 * with the font families and sizes it first shows. values() compares the widgets with these, so a
 * default that was merely displayed is not taken for a choice. OK goes through accept(), which
 * keeps the dialog open while the external editor's command names no program that can be found.
 * Nothing is stored or applied here: the caller reads values() and acts on it.
 */
#include "editor/PreferencesDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFontInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>

// The two fonts are only fallbacks, shown where the preferences hold no family or no size above 0.
// Without an editorFont argument the fallback is a default QFont, which is the application's font.
PreferencesDialog::PreferencesDialog(const EditorPreferences& preferences, const QFont& consoleFont,
                                     QWidget* parent, const QFont& editorFont)
    : QDialog(parent), m_start(preferences)
{
    setObjectName(QStringLiteral("DlgPreferences"));
    setWindowTitle(QStringLiteral("Preferences"));
    auto* column = new QVBoxLayout(this);

    auto* editorGroup = new QGroupBox(QStringLiteral("Scripts open in"), this);
    auto* editorColumn = new QVBoxLayout(editorGroup);
    // Radio buttons with the same parent exclude each other, so this pair and the figures pair
    // below stay independent because each has a group box of its own.
    m_builtIn = new QRadioButton(QStringLiteral("the &built-in editor"), editorGroup);
    m_external = new QRadioButton(QStringLiteral("an e&xternal editor:"), editorGroup);
    m_command = new QLineEdit(preferences.externalCommand, editorGroup);
    m_command->setObjectName(QStringLiteral("EditPrefsCommand"));
    m_command->setPlaceholderText(QStringLiteral("for example: gedit --new-window"));
    auto* hint = new QLabel(QStringLiteral("The file's name is added as the last argument. The "
                                           "program is started directly, not through a shell."),
                            editorGroup);
    hint->setWordWrap(true);
    editorColumn->addWidget(m_builtIn);
    editorColumn->addWidget(m_external);
    editorColumn->addWidget(m_command);
    editorColumn->addWidget(hint);
    (preferences.externalEditor ? m_external : m_builtIn)->setChecked(true);
    // Set by hand, because the button was checked before the connection below exists and its
    // signal went unheard. Later, choosing the built-in editor unchecks m_external, and that
    // disables the field.
    m_command->setEnabled(preferences.externalEditor);
    connect(m_external, &QRadioButton::toggled, m_command, &QLineEdit::setEnabled);
    column->addWidget(editorGroup);

    auto* look = new QGroupBox(QStringLiteral("Look"), this);
    auto* form = new QFormLayout(look);
    m_font = new QFontComboBox(look);
    m_font->setFontFilters(QFontComboBox::MonospacedFonts);
    // What the box starts with is remembered even when it is the fallback: values() needs it to
    // tell an untouched box from a changed one.
    m_startFamily = preferences.consoleFontFamily.isEmpty() ? consoleFont.family()
                                                            : preferences.consoleFontFamily;
    m_font->setCurrentFont(QFont(m_startFamily));
    m_size = new QSpinBox(look);
    m_size->setRange(6, 72);
    // The console's font may be sized in pixels; the box shows what that is in points.
    m_startSize = preferences.consoleFontSize > 0
                      ? preferences.consoleFontSize
                      : std::clamp(QFontInfo(consoleFont).pointSize(), 6, 72);
    m_size->setValue(m_startSize);
    m_editorFont = new QFontComboBox(look);
    m_editorFont->setObjectName(QStringLiteral("EditPrefsEditorFont"));
    m_editorFont->setFontFilters(QFontComboBox::MonospacedFonts);
    m_startEditorFamily =
        preferences.editorFontFamily.isEmpty() ? editorFont.family() : preferences.editorFontFamily;
    m_editorFont->setCurrentFont(QFont(m_startEditorFamily));
    m_editorSize = new QSpinBox(look);
    m_editorSize->setObjectName(QStringLiteral("EditPrefsEditorFontSize"));
    m_editorSize->setRange(6, 72);
    m_startEditorSize = preferences.editorFontSize > 0
                            ? preferences.editorFontSize
                            : std::clamp(QFontInfo(editorFont).pointSize(), 6, 72);
    m_editorSize->setValue(m_startEditorSize);
    m_dark = new QCheckBox(QStringLiteral("&Dark console and editor"), look);
    m_dark->setChecked(preferences.darkTheme);
    m_layout = new QComboBox(look);
    m_layout->addItem(QStringLiteral("beside the console"), int(EditorPreferences::Layout::Beside));
    m_layout->addItem(QStringLiteral("below the console"), int(EditorPreferences::Layout::Below));
    m_layout->addItem(QStringLiteral("in a window of its own"),
                      int(EditorPreferences::Layout::Window));
    // The entry is found by its stored layout value, not by its position, so the entries can be
    // reordered without changing what is selected or read back.
    m_layout->setCurrentIndex(m_layout->findData(int(preferences.layout)));
    form->addRow(QStringLiteral("Console &font:"), m_font);
    form->addRow(QStringLiteral("Font &size:"), m_size);
    form->addRow(QStringLiteral("Edi&tor font:"), m_editorFont);
    form->addRow(QStringLiteral("Editor font s&ize:"), m_editorSize);
    form->addRow(QString(), m_dark);
    form->addRow(QStringLiteral("&Editor:"), m_layout);
    column->addWidget(look);

    auto* figures = new QGroupBox(QStringLiteral("Figures (from the next start of Octave)"), this);
    auto* figuresColumn = new QVBoxLayout(figures);
    m_fltkFigures =
        new QRadioButton(QStringLiteral("&FLTK: the quicker start (octave-cli)"), figures);
    m_qtFigures = new QRadioButton(
        QStringLiteral("&Qt: a toolbar with zoom, pan and rotate (octave)"), figures);
    m_qtFigures->setObjectName(QStringLiteral("PrefsQtFigures"));
    figuresColumn->addWidget(m_fltkFigures);
    figuresColumn->addWidget(m_qtFigures);
    (preferences.qtFigures ? m_qtFigures : m_fltkFigures)->setChecked(true);
    column->addWidget(figures);

    auto* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    // accept() is virtual, so this connection reaches the override below and its check of the
    // command.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

EditorPreferences PreferencesDialog::values() const
{
    // Starting from the copy carries through whatever the dialog does not edit, and font settings
    // left at their defaults.
    EditorPreferences p = m_start;
    p.externalEditor = m_external->isChecked();
    // Kept even while the built-in editor is chosen, so the command is there again when the user
    // switches back.
    p.externalCommand = m_command->text().trimmed();
    // Only a font the user changed is stored, so the console keeps following its own default.
    const QString family = m_font->currentFont().family();
    if (family != m_startFamily || !m_start.consoleFontFamily.isEmpty())
        p.consoleFontFamily = family;
    // With no stored size and a console font of 11 points, leaving 11 stores nothing and choosing
    // 13 stores 13. Once a size is stored, the box's number is always taken: going from a stored
    // 12 to 11 stores 11 and does not bring the default back.
    if (m_size->value() != m_startSize || m_start.consoleFontSize > 0)
        p.consoleFontSize = m_size->value();
    const QString editorFamily = m_editorFont->currentFont().family();
    // The editor's font follows the same rule, independently of the console's: family and size are
    // each stored on their own.
    if (editorFamily != m_startEditorFamily || !m_start.editorFontFamily.isEmpty())
        p.editorFontFamily = editorFamily;
    if (m_editorSize->value() != m_startEditorSize || m_start.editorFontSize > 0)
        p.editorFontSize = m_editorSize->value();
    p.darkTheme = m_dark->isChecked();
    p.layout = EditorPreferences::Layout(m_layout->currentData().toInt());
    p.qtFigures = m_qtFigures->isChecked();
    return p;
}

// Runs on OK. The command is checked only when the external editor is chosen, so an unfinished
// command does not block the built-in one.
void PreferencesDialog::accept()
{
    // An external editor that cannot start would leave double-clicks doing nothing.
    if (m_external->isChecked()) {
        // Splitting honours double quotes, so a program path with spaces can be quoted. Only the
        // first word is looked up: "gedit --new-window" searches for "gedit", and the arguments
        // are not checked.
        const QStringList words = QProcess::splitCommand(m_command->text());
        // The empty test has to come first, since constFirst() must not be called on an empty
        // list.
        if (words.isEmpty() || QStandardPaths::findExecutable(words.constFirst()).isEmpty()) {
            m_command->setFocus();
            m_command->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid red; }"));
            m_command->setToolTip(
                words.isEmpty()
                    ? QStringLiteral("Give the editor's program.")
                    : QStringLiteral("No program \"%1\" was found.").arg(words.constFirst()));
            // Returning without the base call leaves the dialog open, with the cursor in the
            // marked field and the reason in its tooltip.
            return;
        }
    }
    QDialog::accept();
}
