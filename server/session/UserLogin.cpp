#include "session/UserLogin.h"

#include "events/ServerEvents.h"
#include "password/PasswordHash.h"

#include <QDateTime>

namespace tarvik {

using core::Variant;

namespace {

// Reopens the dataset on the rows whose user ID column equals `id` (bound as :ID). An ID longer than
// that column names none of its rows: the dataset is left closed, and the answer is false.
bool reopenOnId(fb::DataSet& dataSet, const QString& select, const Variant& id)
{
    dataSet.close();
    dataSet.setSelectSql(select);
    dataSet.setParam(QStringLiteral("ID"), id);
    if (!dataSet.paramFits(QStringLiteral("ID"), id))
        return false;
    dataSet.open();
    return true;
}

// The database's comparison ignores trailing blanks; an ID matches only as it is written.
bool sameId(const Variant& stored, const Variant& id)
{
    return !stored.isNull() && !id.isNull() && !id.isEmpty() && stored.toText() == id.toText();
}

} // namespace

UserLogin::UserLogin(SessionDataModule& components, const QString& address, std::int32_t& logId,
                     const TTestServer* session)
    : m_components(components)
    , m_address(address)
    , m_logId(logId)
    , m_session(session)
{
}

void UserLogin::LogIn(const Variant& ID, const Variant& Password, Variant& Res, Variant& TypeID)
{
    Res = Variant();
    TypeID = Variant();
    fb::DataSet& users = m_components.fibDSUsr;
    fb::DataSet& history = m_components.fibDSLog;

    // The user's rows are read by ID; the password is checked against each row's hash.
    const bool read = reopenOnId(users, QStringLiteral("SELECT * FROM TabUser WHERE UserID = :ID"), ID);
    const QString given = Password.isNull() ? QString() : Password.toText();
    bool found = false;
    bool checked = false;
    for (; read && !Password.isNull() && !users.eof(); users.next()) {
        if (!sameId(users.fieldByName(QStringLiteral("USERID")).value(), ID))
            continue;
        const Variant stored = users.fieldByName(QStringLiteral("USERPASSWORD")).value();
        if (stored.isNull() || !password::looksLikeHash(stored.toText()))
            continue; // nothing to check against: the unknown user's hash below
        checked = true;
        if (password::verify(stored.toText(), given)) {
            found = true;
            break;
        }
    }
    // Without a user to check, the same time is spent all the same: the answer's time must not tell
    // whether an ID exists.
    if (!checked)
        password::verify(password::unknownUserHash(), given);

    if (!found) {
        Res = std::int32_t{2};
    } else if (users.fieldByName(QStringLiteral("USERSTATUS")).value() == Variant(std::int32_t{1})) {
        Res = std::int32_t{0};
    } else {
        users.edit();
        users.fieldByName(QStringLiteral("USERSTATUS")).setValue(std::uint8_t{1});
        users.post();
        m_components.fibTrDef.commit();

        const QDateTime T = QDateTime::currentDateTime();
        history.close();
        history.setSelectSql(SessionDataModule::logonHistorySelect());
        history.open();
        history.insert();
        history.fieldByName(QStringLiteral("USERID")).setValue(ID);
        history.fieldByName(QStringLiteral("TIMEBEGIN")).setValue(T);
        history.fieldByName(QStringLiteral("LOGIP")).setValue(m_address);
        history.post();
        m_components.fibTrDef.commit();

        if (reopenOnId(history, QStringLiteral("SELECT * FROM TabLogOnHistory WHERE UserID = :ID"), ID) &&
            history.locate(QStringLiteral("TIMEBEGIN"), T))
            m_logId = history.fieldByName(QStringLiteral("LOGID")).asInteger();
        history.close();
        history.setSelectSql(SessionDataModule::logonHistorySelect());
        history.open();

        fb::DataSet& teachers = m_components.fibDSTeacher;
        bool teacher = false;
        if (reopenOnId(teachers, QStringLiteral("SELECT * FROM TABTEACHER WHERE TECHERID = :ID"), ID))
            for (; !teacher && !teachers.eof(); teachers.next())
                teacher = sameId(teachers.fieldByName(QStringLiteral("TECHERID")).value(), ID);
        TypeID = std::int32_t{teacher ? 1 : 2};

        ServerEvents::post(new ServerEvents::BroadcastEvent(m_session));
        Res = std::int32_t{1};
    }
    users.close();
    users.setSelectSql(SessionDataModule::usersSelect());
    users.open();
}

void UserLogin::logOut(const Variant& userId)
{
    fb::DataSet& users = m_components.fibDSUsr;
    users.reopen();
    if (users.locate(QStringLiteral("USERID"), userId)) {
        users.edit();
        users.fieldByName(QStringLiteral("USERSTATUS")).setValue(std::uint8_t{0});
        users.post();
        m_components.fibTrDef.commit();
    }
    fb::DataSet& history = m_components.fibDSLog;
    history.reopen();
    if (history.locate(QStringLiteral("LOGID"), m_logId)) {
        history.edit();
        history.fieldByName(QStringLiteral("TIMEEND")).setValue(QDateTime::currentDateTime());
        history.post();
        m_components.fibTrDef.commit();
    }
}

void UserLogin::StudenttLogOut(const Variant& ID)
{
    logOut(ID);
    ServerEvents::post(new ServerEvents::BroadcastEvent(m_session));
}

void UserLogin::TeacherLogOut(const Variant& UserID, Variant& Res)
{
    logOut(UserID);
    Res = std::int32_t{1};
}

} // namespace tarvik
