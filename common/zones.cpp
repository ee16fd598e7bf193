// Zones from ICU's zone database: named ones and the system's for the suite's
// local times and clock. Kept apart from datetime.cpp so that programs that only convert
// file times (the archive programs) do not load ICU's i18n library.
#include <memory>
#include <string>

#include <unicode/basictz.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "datetime.h"

namespace telvo {

namespace {

class IcuZone final : public TimeZone {
public:
    explicit IcuZone(std::unique_ptr<icu::TimeZone> tz) : tz_(std::move(tz)) {}
    int64_t UtcOffsetMs(int64_t unixMs) const override {
        UErrorCode status = U_ZERO_ERROR;
        int32_t raw = 0, dst = 0;
        tz_->getOffset(static_cast<UDate>(unixMs), false, raw, dst, status);
        return U_FAILURE(status) ? 0 : int64_t(raw) + dst;
    }
    int64_t WallToUnixMs(int64_t wallMs) const override {
        // Both a skipped and a repeated wall time take the offset before
        // the change: a repeated one is its first occurrence, as calendar
        // files mean it (ICU's plain getOffset would take the second).
        const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(tz_.get());
        if (!basic) return TimeZone::WallToUnixMs(wallMs);
        UErrorCode status = U_ZERO_ERROR;
        int32_t raw = 0, dst = 0;
        basic->getOffsetFromLocal(static_cast<UDate>(wallMs), UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, raw,
                                  dst, status);
        return U_FAILURE(status) ? wallMs : wallMs - raw - dst;
    }
    std::string Id() const override {
        icu::UnicodeString id;
        std::string out;
        tz_->getID(id).toUTF8String(out);
        return out;
    }

private:
    std::unique_ptr<icu::TimeZone> tz_;
};

// Where ICU cannot name the system's zone: the C library's view of it.
std::shared_ptr<const TimeZone> MakeSystemZone() {
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createDefault());
    if (!tz || *tz == icu::TimeZone::getUnknown())
        return {};
    return std::make_shared<IcuZone>(std::move(tz));
}

}  // namespace

std::shared_ptr<const TimeZone> MakeTimeZone(const std::string& id) {
    if (id.empty() || id.size() > 128)
        return nullptr;
    const icu::UnicodeString name = icu::UnicodeString::fromUTF8(id);
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(name));
    if (!tz || *tz == icu::TimeZone::getUnknown()) {
        // A Windows zone ID, through CLDR's table.
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString iana;
        icu::TimeZone::getIDForWindowsID(name, nullptr, iana, status);
        if (U_FAILURE(status) || iana.isEmpty())
            return nullptr;
        tz.reset(icu::TimeZone::createTimeZone(iana));
        if (!tz || *tz == icu::TimeZone::getUnknown())
            return nullptr;
    }
    return std::make_shared<IcuZone>(std::move(tz));
}

const TimeZone& SystemTimeZone() {
    static const std::shared_ptr<const TimeZone> system = MakeSystemZone();
    return system ? *system : LibcTimeZone();
}

const TimeZone& CurrentTimeZone() {
    const TimeZone* installed = InstalledTimeZone();
    return installed ? *installed : SystemTimeZone();
}

TDateTime SystemClock::Now() const { return UtcToLocal(UtcNow()); }

const Clock& CurrentClock() {
    static const SystemClock system;
    const Clock* installed = InstalledClock();
    return installed ? *installed : system;
}

}  // namespace telvo
