#pragma once

#include "widgets/Dialogs.h"

#include <functional>
#include <QFileDialog>
#include <QList>
#include <QStringList>

// Answers the window's boxes and dialogs from a script and records what was asked, so no test
// waits for a person.
class FakeDialogs final : public IDialogs {
public:
    struct Shown {
        QString caption;
        QString text;
    };

    // Answers for runFileDialog, in order; an empty string means Cancel. When none is left, the
    // dialog is cancelled.
    QStringList fileAnswers;
    // Answers for question(); when none is left the answer is No.
    QList<QMessageBox::StandardButton> questionAnswers;
    // Answers for questionYesNoCancel(); when none is left the answer is Cancel, which loses
    // nothing.
    QList<QMessageBox::StandardButton> threeWayAnswers;
    // Answers for choose() (an index; -1 is Cancel); when none is left the answer is Cancel.
    QList<int> choiceAnswers;
    // Answers for getText(); when none is left the dialog is cancelled.
    QStringList textAnswers;
    // Called when a box is shown, e.g. to check state while it is open.
    std::function<void(const Shown&)> onInformation;

    QList<Shown> informations;
    QList<Shown> questions;
    QList<Shown> threeWayQuestions;
    QStringList fileDialogTitles;
    QList<Shown> choices;
    QList<Shown> textQuestions;

    void information(QWidget*, const QString& caption, const QString& text) override
    {
        informations.append({caption, text});
        if (onInformation)
            onInformation(informations.constLast());
    }

    QMessageBox::StandardButton question(QWidget*, const QString& title,
                                         const QString& text) override
    {
        questions.append({title, text});
        return questionAnswers.isEmpty() ? QMessageBox::No : questionAnswers.takeFirst();
    }

    QMessageBox::StandardButton questionYesNoCancel(QWidget*, const QString& title,
                                                    const QString& text) override
    {
        threeWayQuestions.append({title, text});
        return threeWayAnswers.isEmpty() ? QMessageBox::Cancel : threeWayAnswers.takeFirst();
    }

    int choose(QWidget*, const QString& title, const QString& text, const QStringList&) override
    {
        choices.append({title, text});
        return choiceAnswers.isEmpty() ? -1 : choiceAnswers.takeFirst();
    }

    bool getText(QWidget*, const QString& title, const QString& label, QString* text) override
    {
        textQuestions.append({title, label + QStringLiteral(" [") + *text + u']'});
        if (textAnswers.isEmpty())
            return false;
        *text = textAnswers.takeFirst();
        return true;
    }

    bool runFileDialog(QFileDialog* dialog, QString* chosen) override
    {
        fileDialogTitles << dialog->windowTitle();
        if (fileAnswers.isEmpty())
            return false;
        const QString answer = fileAnswers.takeFirst();
        if (answer.isEmpty())
            return false;
        *chosen = answer;
        return true;
    }

    QStringList informationTexts() const
    {
        QStringList texts;
        for (const Shown& s : informations)
            texts << s.text;
        return texts;
    }
};
