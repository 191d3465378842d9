// The least a Qt Widgets program can do with Octave, on Qt's xcb platform: one QWidget painting
// Octave's output rows with QPainter in a fixed-pitch font, the input line kept and echoed here and
// sent whole at Enter, Tab asked of Octave as the window asks it, the wheel scrolling the rows by
// three. Only the rows that changed are repainted for output, the whole view on a scroll. The Qt
// floor of the on-screen benchmark: what Qt's event path, backing store and flush cost by
// themselves.
//
//   vantrel-rawqt --mode pipes|window --octave PATH --workdir DIR --geometry WxH+X+Y --title T
//                 [--path FOLDER] [--editor COMMAND]
#include "RawOctave.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QSocketNotifier>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kWheelRows = 3;
// The rows as high as the core font "fixed" draws them, the raw X client's.
constexpr int kRowHeight = 13;

// The one widget: Octave's rows as the raw X client keeps them, drawn by Qt.
class RawView : public QWidget {
public:
    explicit RawView(RawOctave& octave) : m_octave(octave)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);
        m_font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        m_font.setPixelSize(11);
        const QFontMetrics metrics(m_font);
        m_rowHeight = std::max(kRowHeight, metrics.height());
        m_ascent = metrics.ascent();
    }

    int rowHeight() const { return m_rowHeight; }

    // Compares the rows with those shown; whole repaints the view, else only the rows that differ.
    void refresh(bool whole)
    {
        const int rows = std::max(1, height() / m_rowHeight);
        std::vector<std::string> now = m_octave.screen().rows(rows);
        now.resize(std::size_t(rows));
        m_shown.resize(std::size_t(rows));
        for (int r = 0; r < rows; ++r) {
            if (now[std::size_t(r)] == m_shown[std::size_t(r)])
                continue;
            m_shown[std::size_t(r)] = std::move(now[std::size_t(r)]);
            if (!whole)
                update(0, r * m_rowHeight, width(), m_rowHeight);
        }
        if (whole)
            update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setFont(m_font);
        painter.setPen(Qt::black);
        const int rows = (height() + m_rowHeight - 1) / m_rowHeight;
        for (int r = 0; r < rows; ++r) {
            const QRect row(0, r * m_rowHeight, width(), m_rowHeight);
            if (!event->region().intersects(row))
                continue;
            painter.fillRect(row, Qt::white);
            if (r < int(m_shown.size()))
                painter.drawText(0, row.y() + m_ascent,
                                 QString::fromLatin1(m_shown[std::size_t(r)]));
        }
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        RawLines& screen = m_octave.screen();
        screen.follow();
        if (screen.atPrompt()) {
            const int key = event->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_octave.send(QByteArray::fromStdString(screen.enter()));
            } else if (key == Qt::Key_Backspace) {
                if (!screen.input().empty())
                    screen.input().pop_back();
            } else if (key == Qt::Key_Tab) {
                // The word before the cursor, asked as the window asks it.
                const std::string& line = screen.input();
                std::size_t start = line.size();
                while (start > 0 && (std::isalnum(static_cast<unsigned char>(line[start - 1])) ||
                                     line[start - 1] == '_'))
                    --start;
                const QString word = QString::fromStdString(line.substr(start));
                if (!word.isEmpty())
                    m_octave.complete(word);
            } else if (event->text().size() == 1 && event->text().at(0) >= u' ' &&
                       event->text().at(0).unicode() < 0x7f) {
                screen.input().push_back(char(event->text().at(0).unicode()));
            }
        }
        refresh(false);
    }

    void wheelEvent(QWheelEvent* event) override
    {
        const int notches = event->angleDelta().y() / 120;
        if (notches == 0)
            return;
        m_octave.screen().scroll(notches * kWheelRows);
        refresh(true);
    }

    // Tab is a key here, not a move to the next widget.
    bool focusNextPrevChild(bool) override { return false; }

private:
    RawOctave& m_octave;
    QFont m_font;
    int m_rowHeight = kRowHeight;
    int m_ascent = 10;
    std::vector<std::string> m_shown;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QString mode, octave, workDir, title = QStringLiteral("vantrel-rawqt"), editor;
    QStringList path;
    QRect geometry(0, 0, 640, 400);
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& key = args[i];
        const QString& value = args[i + 1];
        if (key == QLatin1String("--mode")) {
            mode = value;
        } else if (key == QLatin1String("--octave")) {
            octave = value;
        } else if (key == QLatin1String("--workdir")) {
            workDir = value;
        } else if (key == QLatin1String("--geometry")) {
            int w = 0, h = 0, x = 0, y = 0;
            if (std::sscanf(value.toLatin1().constData(), "%dx%d+%d+%d", &w, &h, &x, &y) == 4)
                geometry = QRect(x, y, w, h);
        } else if (key == QLatin1String("--title")) {
            title = value;
        } else if (key == QLatin1String("--path")) {
            path << value;
        } else if (key == QLatin1String("--editor")) {
            editor = value;
        }
    }
    if (octave.isEmpty() || (mode != QLatin1String("pipes") && mode != QLatin1String("window"))) {
        std::fprintf(stderr, "vantrel-rawqt: usage: --mode pipes|window --octave PATH --workdir "
                             "DIR --geometry WxH+X+Y\n");
        return 2;
    }

    RawOctave::Options options;
    options.asWindow = mode == QLatin1String("window");
    options.program = octave;
    options.workDir = workDir;
    options.path = path;
    options.editor = editor;
    options.rows = std::max(1, geometry.height() / kRowHeight);
    options.columns = std::max(1, geometry.width() / 7);
    RawOctave child(options);

    RawView view(child);
    view.setWindowTitle(title);
    view.setGeometry(geometry);
    view.show();

    std::vector<char> buffer(256 * 1024);
    int open = 2;
    auto watch = [&](int fd, bool isOutput) {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &view);
        QObject::connect(notifier, &QSocketNotifier::activated, &view, [&, notifier, isOutput] {
            const ssize_t n = ::read(int(notifier->socket()), buffer.data(), buffer.size());
            if (n <= 0) {
                notifier->setEnabled(false);
                if (--open == 0)
                    QCoreApplication::quit();
                return;
            }
            if (isOutput)
                child.takeOutput(buffer.data(), std::size_t(n));
            else
                child.takeError(buffer.data(), std::size_t(n));
            view.refresh(false);
        });
    };
    watch(child.outFd(), true);
    watch(child.errFd(), false);
    if (child.echoesOnInput()) {
        // The line editor's echo goes to its terminal: read and dropped, as the window does.
        auto* echo = new QSocketNotifier(child.inFd(), QSocketNotifier::Read, &view);
        QObject::connect(echo, &QSocketNotifier::activated, &view, [&] {
            while (::read(child.inFd(), buffer.data(), buffer.size()) > 0) {
            }
        });
    }
    return app.exec();
}
