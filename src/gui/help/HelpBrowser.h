#pragma once

#include <QHash>
#include <QTextBrowser>

class OctaveManual;

// The documentation's page view: loads the manual's qthelp:// pages, style sheets and pictures
// from the help engine and the pages Vantrel makes (help texts, messages) from its own store, so
// that links, Back and Forward work across both. A link to a name (vantrel-doc:sin) asks for
// that name; a web link goes to the desktop's browser.
class HelpBrowser : public QTextBrowser {
    Q_OBJECT

public:
    explicit HelpBrowser(QWidget* parent = nullptr);

    void setManual(const OctaveManual* manual) { m_manual = manual; }
    // Shows html as a page of its own, kept for Back and Forward.
    void showPage(const QString& html);

    QVariant loadResource(int type, const QUrl& name) override;

signals:
    // A link to another name was followed.
    void topicRequested(const QString& name);

protected:
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    const OctaveManual* m_manual = nullptr;
    QHash<QString, QString> m_pages;
    int m_pageCount = 0;
    // The anchor a page was opened at, held at the top while the pane is laid out anew (it may
    // appear, or a dock beside it may, after the page is set) until the user scrolls.
    QString m_heldAnchor;
};
