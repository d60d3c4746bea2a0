#pragma once

// The values tests write most, and what Qt Test needs to carry and show a core::Variant: its metatype
// for the columns of data-driven tests, and its text when a QCOMPARE of two fails.

#include "core/Variant.h"

#include <QMetaType>
#include <QTest>
#include <cstdint>

Q_DECLARE_METATYPE(core::Variant)

namespace core {

// Found by QTest through the argument's namespace: "Integer 5", "String Болт", "Empty", "Null".
inline char* toString(const Variant& v)
{
    const QString value = v.isEmpty() || v.isNull() ? QString() : u' ' + v.toText();
    return QTest::toString(v.typeName() + value + (v.isByRef() ? QStringLiteral(" (by reference)") : QString()));
}

} // namespace core

inline core::Variant i32(int v) { return core::Variant(std::int32_t{v}); }
inline core::Variant text(const char* utf8) { return core::Variant(QString::fromUtf8(utf8)); }
