// Feeds arbitrary text to the filter-expression parser, binds what parses and evaluates it on a row.

#include "remote/FilterExpression.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using remote::FieldKind;
    static const std::vector<remote::FieldInfo> fields = {
        {QStringLiteral("KODNOMENLATURA"), FieldKind::Integer, 0, {}},
        {QStringLiteral("NAIMENOVANIE"), FieldKind::String, 150, {}},
        {QStringLiteral("DATAOPERATION"), FieldKind::Date, 0, {}},
        {QStringLiteral("SUMMA"), FieldKind::Double, 0, {}}};
    static const automation::Variant row[] = {std::int32_t{5}, QStringLiteral("Болт"), QDate(2026, 12, 21), 2.5};
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        remote::FilterExpression f = remote::FilterExpression::parse(text);
        f.bind(fields);
        f.matches(row);
    } catch (const remote::FilterError&) {
    }
    return 0;
}
