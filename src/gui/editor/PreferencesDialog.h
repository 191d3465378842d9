#pragma once

#include "editor/EditorSettings.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

// Edit -> Preferences: which editor opens scripts, the console's font, the dark theme, where
// the editor sits and which toolkit draws figures. Shows a copy of the preferences; values() reads
// the edited copy back.
class PreferencesDialog : public QDialog {
    Q_OBJECT

public:
    // editorFont: the scripts' font now, shown when the preferences name none.
    explicit PreferencesDialog(const EditorPreferences& preferences, const QFont& consoleFont,
                               QWidget* parent = nullptr, const QFont& editorFont = QFont());

    EditorPreferences values() const;

    QRadioButton* builtInButton() const { return m_builtIn; }
    QRadioButton* externalButton() const { return m_external; }
    QLineEdit* commandEdit() const { return m_command; }
    QFontComboBox* fontBox() const { return m_font; }
    QSpinBox* sizeBox() const { return m_size; }
    QFontComboBox* editorFontBox() const { return m_editorFont; }
    QSpinBox* editorSizeBox() const { return m_editorSize; }
    QCheckBox* darkBox() const { return m_dark; }
    QComboBox* layoutBox() const { return m_layout; }
    QRadioButton* qtFiguresButton() const { return m_qtFigures; }

    void accept() override;

private:
    EditorPreferences m_start;
    QRadioButton* m_builtIn = nullptr;
    QRadioButton* m_external = nullptr;
    QLineEdit* m_command = nullptr;
    QFontComboBox* m_font = nullptr;
    QSpinBox* m_size = nullptr;
    QFontComboBox* m_editorFont = nullptr;
    QSpinBox* m_editorSize = nullptr;
    QString m_startEditorFamily;
    int m_startEditorSize = 0;
    QCheckBox* m_dark = nullptr;
    QComboBox* m_layout = nullptr;
    QRadioButton* m_fltkFigures = nullptr;
    QRadioButton* m_qtFigures = nullptr;
    QString m_startFamily;
    int m_startSize = 0;
};
