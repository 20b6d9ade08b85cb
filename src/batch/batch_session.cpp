#include "batch_session.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <algorithm>
#include <iterator>
#include <limits>

#include "web/codepage.h"

namespace rf {
namespace {

const QString kFormat = QStringLiteral("ringfetch-batch-session");
constexpr int kVersion = 1;
// Far beyond any list a person pages through; a bigger file is not one of ours.
constexpr qint64 kMaxBytes = 64 * 1024 * 1024;

// System text goes into the file as readable UTF-8 when it survives the trip back, else as
// its bytes, so that no name is changed by a save and a load.
QJsonValue textValue(const std::string& text)
{
    const std::string utf8 = ansiToUtf8(text);
    if (utf8ToAnsi(utf8) == text)
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    return QJsonObject{{QStringLiteral("bytes"), QString::fromLatin1(bytes.toBase64())}};
}

bool readText(const QJsonValue& value, std::string* text)
{
    if (value.isString()) {
        const QByteArray utf8 = value.toString().toUtf8();
        *text = utf8ToAnsi(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
        return true;
    }
    if (!value.isObject() || !value.toObject().value(QStringLiteral("bytes")).isString())
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(
        value.toObject().value(QStringLiteral("bytes")).toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    text->assign(decoded.decoded.constData(), static_cast<size_t>(decoded.decoded.size()));
    return true;
}

bool readInt(const QJsonValue& value, int32_t low, int32_t high, int32_t* out)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    if (d != static_cast<double>(static_cast<int64_t>(d)) || d < low || d > high)
        return false;
    *out = static_cast<int32_t>(d);
    return true;
}

bool endsEarly(const QByteArray& bytes, const QJsonParseError& error)
{
    switch (error.error) {
    case QJsonParseError::UnterminatedObject:
    case QJsonParseError::UnterminatedArray:
    case QJsonParseError::UnterminatedString:
        return true;
    default:
        return error.offset >= bytes.trimmed().size();
    }
}

}  // namespace

QByteArray sessionToBytes(const BatchSession& session)
{
    QJsonArray rows;
    for (const SessionRow& row : session.rows) {
        QJsonObject item{{QStringLiteral("name"), textValue(row.name)},
                         {QStringLiteral("address"), textValue(row.address)},
                         {QStringLiteral("status"), textValue(row.status)}};
        if (!row.reason.empty())
            item.insert(QStringLiteral("reason"), textValue(row.reason));
        rows.append(item);
    }
    const QJsonObject root{{QStringLiteral("format"), kFormat},
                           {QStringLiteral("version"), kVersion},
                           {QStringLiteral("listAddress"), textValue(session.listAddress)},
                           {QStringLiteral("page"), session.page},
                           {QStringLiteral("append"), session.append},
                           {QStringLiteral("position"), session.position},
                           {QStringLiteral("rows"), rows}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

SessionProblem sessionFromBytes(const QByteArray& bytes, BatchSession* session)
{
    if (bytes.size() > kMaxBytes)
        return SessionProblem::TooLarge;
    if (bytes.trimmed().isEmpty())
        return SessionProblem::Truncated;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return endsEarly(bytes, error) ? SessionProblem::Truncated : SessionProblem::Garbled;
    const QJsonObject root = document.object();
    if (!document.isObject() || root.value(QStringLiteral("format")).toString() != kFormat)
        return SessionProblem::Foreign;
    int32_t version = 0;
    if (!readInt(root.value(QStringLiteral("version")), 0, std::numeric_limits<int32_t>::max(), &version) ||
        version != kVersion)
        return SessionProblem::OtherVersion;

    BatchSession read;
    const QJsonValue rows = root.value(QStringLiteral("rows"));
    const QJsonValue append = root.value(QStringLiteral("append"));
    if (!rows.isArray() || !append.isBool() ||
        !readText(root.value(QStringLiteral("listAddress")), &read.listAddress) ||
        !readInt(root.value(QStringLiteral("page")), 0, std::numeric_limits<int32_t>::max(), &read.page))
        return SessionProblem::Garbled;
    read.append = append.toBool();
    for (const QJsonValue& value : rows.toArray()) {
        const QJsonObject item = value.toObject();
        SessionRow row;
        if (!value.isObject() || !readText(item.value(QStringLiteral("name")), &row.name) ||
            !readText(item.value(QStringLiteral("address")), &row.address) ||
            !readText(item.value(QStringLiteral("status")), &row.status) ||
            (item.contains(QStringLiteral("reason")) && !readText(item.value(QStringLiteral("reason")), &row.reason)))
            return SessionProblem::Garbled;
        read.rows.push_back(std::move(row));
    }
    if (!readInt(root.value(QStringLiteral("position")), 0, static_cast<int32_t>(read.rows.size()), &read.position))
        return SessionProblem::Garbled;
    *session = std::move(read);
    return SessionProblem::None;
}

std::optional<int32_t> firstRowNotDone(const BatchSession& session)
{
    static const std::string finished[] = {utf8ToAnsi("下载完成"), utf8ToAnsi("文件重复"), utf8ToAnsi("下载失败")};
    for (size_t i = 0; i < session.rows.size(); ++i) {
        const std::string& status = session.rows[i].status;
        if (std::find(std::begin(finished), std::end(finished), status) == std::end(finished))
            return static_cast<int32_t>(i);
    }
    return std::nullopt;
}

BatchSessionStore::BatchSessionStore(const QString& folder) : m_folder(folder) { }

BatchSessionStore::~BatchSessionStore() = default;

QString BatchSessionStore::filePath() const
{
    return QDir(m_folder).filePath(QStringLiteral("batch-session.json"));
}

QString BatchSessionStore::lockPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("batch-session.lock"));
}

BatchSessionStore::LockStatus BatchSessionStore::lock()
{
    if (isLocked())
        return LockStatus::Locked;
    QDir().mkpath(m_folder);
    auto lock = std::make_unique<QLockFile>(lockPath());
    // Never stale by age: a run of hours keeps its lock; a dead holder's lock is still taken.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return lock->error() == QLockFile::LockFailedError ? LockStatus::HeldByAnother : LockStatus::Failed;
    m_lock = std::move(lock);
    return LockStatus::Locked;
}

bool BatchSessionStore::isLocked() const
{
    return m_lock && m_lock->isLocked();
}

bool BatchSessionStore::save(const BatchSession& session, QString* error)
{
    if (!isLocked()) {
        *error = QStringLiteral("the session is not locked by this instance");
        return false;
    }
    if (m_keepOff) {
        *error = QStringLiteral("a damaged session file could not be set aside: ") + filePath();
        return false;
    }
    QDir().mkpath(m_folder);
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = sessionToBytes(session);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

BatchSessionStore::LoadResult BatchSessionStore::load()
{
    LoadResult result;
    if (!isLocked()) {
        result.status = LoadStatus::Failed;
        result.error = QStringLiteral("the session is not locked by this instance");
        return result;
    }
    QFile file(filePath());
    if (!file.exists())
        return result;
    if (file.size() > kMaxBytes) {
        result.problem = SessionProblem::TooLarge;
    } else {
        if (!file.open(QIODevice::ReadOnly)) {
            result.status = LoadStatus::Failed;
            result.error = file.errorString();
            return result;
        }
        result.problem = sessionFromBytes(file.readAll(), &result.session);
        file.close();
        if (result.problem == SessionProblem::None) {
            result.status = LoadStatus::Loaded;
            return result;
        }
    }
    // Kept for whoever wants to look at it: renamed, never removed, never written over.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = filePath() + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(aside) && n < 1000; ++n)
        aside = filePath() + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    QFile damaged(filePath());
    if (!damaged.rename(aside)) {
        m_keepOff = true;
        result.status = LoadStatus::Failed;
        result.error = QStringLiteral("cannot set the damaged session file aside: ") + damaged.errorString();
        result.session = {};
        return result;
    }
    result.status = LoadStatus::SetAside;
    result.session = {};
    result.setAsidePath = aside;
    return result;
}

bool BatchSessionStore::clear(QString* error)
{
    if (!isLocked()) {
        *error = QStringLiteral("the session is not locked by this instance");
        return false;
    }
    QFile file(filePath());
    if (file.exists() && !file.remove()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

std::string sessionSetAsideText(SessionProblem problem, const QString& setAsidePath)
{
    const char* word = "上次的下载列表文件已损坏";
    switch (problem) {
    case SessionProblem::Truncated:
        word = "上次的下载列表文件不完整";
        break;
    case SessionProblem::Foreign:
        word = "上次的下载列表文件不是本程序的";
        break;
    case SessionProblem::OtherVersion:
        word = "上次的下载列表文件来自其他版本";
        break;
    case SessionProblem::TooLarge:
        word = "上次的下载列表文件过大";
        break;
    default:
        break;
    }
    const QByteArray name = QFileInfo(setAsidePath).fileName().toUtf8();
    return utf8ToAnsi(word) + utf8ToAnsi("，已移到 ") +
           utf8ToAnsi(std::string_view(name.constData(), static_cast<size_t>(name.size())));
}

}  // namespace rf
