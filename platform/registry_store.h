// The settings file behind the registry functions. The store reads and
// replaces the file itself; QSettings is only the INI parser and writer, over
// a private copy of the bytes that were read.
#pragma once

#include <QSettings>
#include <QString>

#include <memory>
#include <string>

namespace platform {

// QSettings over a private copy of the settings file as one call read it.
// The copy goes with the object.
class StoreCopy {
public:
    // Null when no copy can be made, or QSettings could not read it whole.
    static std::unique_ptr<StoreCopy> Make(const std::string& bytes);
    ~StoreCopy();
    StoreCopy(const StoreCopy&) = delete;
    StoreCopy& operator=(const StoreCopy&) = delete;

    QSettings& settings() { return *settings_; }
    // The copy as QSettings last wrote it; false when it cannot be read whole.
    bool Bytes(std::string* bytes) const;

private:
    StoreCopy() = default;
    // The copy of `bytes`, and QSettings over it.
    static std::unique_ptr<StoreCopy> Write(const std::string& bytes);
    std::string folder_, file_;
    std::unique_ptr<QSettings> settings_;
};

// The settings as they stand. Null when the file cannot be read: it holds no
// key and no value then.
std::unique_ptr<StoreCopy> ReadStore();

// Stores one value (its settings key and its text) and writes the file
// through at once; false when nothing was stored.
bool WriteStore(const QString& key, const QString& text);

}  // namespace platform
