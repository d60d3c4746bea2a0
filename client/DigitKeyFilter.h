#pragma once

// The key filter of the login and unlock fields: digits and backspace are taken; carriage return is
// dropped and moves the focus on in tab order; any other character is dropped after
// "Недопустимый символ!". Keys that type nothing (arrows, Tab) pass. UI thread only.

#include <QObject>

class QLineEdit;

namespace melnor {

class DigitKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// A password field of those windows: masked with '*', whatever the style's own mask character.
void maskWithAsterisks(QLineEdit* field);

} // namespace melnor
