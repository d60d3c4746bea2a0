// Feeds arbitrary text to the filter-expression parser, binds what parses and evaluates it on a row.

#include "clientdata/FilterExpression.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using wire::FieldKind;
    // Built once and shared by the runs. Four fields of different kinds let the input reach
    // integers, text, dates and doubles.
    static const std::vector<wire::FieldInfo> fields = {{QStringLiteral("KODNOMENLATURA"), FieldKind::Integer, 0, {}},
                                                        {QStringLiteral("NAIMENOVANIE"), FieldKind::String, 150, {}},
                                                        {QStringLiteral("DATAOPERATION"), FieldKind::Date, 0, {}},
                                                        {QStringLiteral("SUMMA"), FieldKind::Double, 0, {}}};
    // The values stand in the order of fields, with matching types: 5 for KODNOMENLATURA, 2.5 for
    // SUMMA.
    static const core::Variant row[] = {std::int32_t{5}, QStringLiteral("Болт"), QDate(2026, 12, 21), 2.5};
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // FilterError is the accepted answer to bad text; another exception would leave the function
    // and end the run.
    try {
        clientdata::FilterExpression f = clientdata::FilterExpression::parse(text);
        f.bind(fields);
        f.matches(row);
    } catch (const clientdata::FilterError&) {
    }
    return 0;
}
