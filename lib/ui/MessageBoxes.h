#pragma once

// The seam through which every message box of the programs is shown, so that tests can read what
// would have been shown and answer it. The installed instance is used on the UI thread only.

#include <QString>
#include <functional>

class QWidget;

namespace ui {

class MessageBoxes {
public:
    enum class Icon { None, Information, Warning, Stop };

    virtual ~MessageBoxes() = default;
    // A modal box with an OK button; returns when it is closed.
    virtual void show(QWidget* parent, Icon icon, const QString& title, const QString& text) = 0;
    // A box with an OK button that does not block: returns at once, and calls closed (if given) once
    // the box has been closed or destroyed.
    virtual void open(QWidget* parent, Icon icon, const QString& title, const QString& text,
                      std::function<void()> closed = {}) = 0;
};

// The boxes in use: real ones unless a test installed others. install() takes no ownership; pass
// nullptr to return to the real ones.
MessageBoxes& messageBoxes();
void install(MessageBoxes* boxes);

// Records every box instead of showing it; open() boxes count as closed at once unless told otherwise.
class RecordingMessageBoxes final : public MessageBoxes {
public:
    struct Shown {
        Icon icon;
        QString title;
        QString text;
        bool modal;
    };
    void show(QWidget* parent, Icon icon, const QString& title, const QString& text) override;
    void open(QWidget* parent, Icon icon, const QString& title, const QString& text,
              std::function<void()> closed = {}) override;

    std::vector<Shown> shown;
    bool closeAtOnce = true;
    std::vector<std::function<void()>> pending; // open() boxes not yet closed
    void closeAll();
    QStringList texts() const;
};

} // namespace ui
