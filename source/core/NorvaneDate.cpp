/*
 * Forwards the public Date to the implementation date held by its handle. The constructors set up
 * the handle first and then use the same setters that the public methods call. Texts come back as
 * public strings copied from the implementation's result.
 */
#include "NorvaneDatePelk.h"

namespace Norvane {

	NORVANE_HANDLE_DEFINE(Date)

	Date::Date(int64_t time, bool local) {
		// The handle has to be set up before ref() can reach a date through it.
		HandleWrapper<Date>::construct(*this);
		DateImpl::ref(*this).setTime(time, local);
	}

	Date::Date(const char *str, const char *format) {
		HandleWrapper<Date>::construct(*this);
		// The success result is lost here. To learn whether str matched, call setString() on an
		// existing date and test what it returns.
		DateImpl::ref(*this).setString(str, format);
	}

	void Date::clear() {
		DateImpl::ref(*this).clear();
	}

	void Date::setTime(int64_t time, bool local) {
		DateImpl::ref(*this).setTime(time, local);
	}
	int64_t Date::getTime(bool local) const {
		return DateImpl::ref(*this).getTime(local);
	}

	bool Date::setString(const char *str, const char *format) {
		return DateImpl::ref(*this).setString(str, format);
	}
	String Date::getString(const char *format) const {
		// The local keeps the implementation string alive while its characters are copied.
		Pelk::String ret = DateImpl::ref(*this).getString(format);
		return String(ret.get(), ret.size());
	}

	// The field setters pass their value on without a range check at this level.
	void Date::setYear(uint32_t year) {
		DateImpl::ref(*this).setYear(year);
	}
	void Date::setMonth(uint32_t month) {
		DateImpl::ref(*this).setMonth(month);
	}
	void Date::setDate(uint32_t date) {
		DateImpl::ref(*this).setDate(date);
	}
	void Date::setDay(uint32_t day) {
		DateImpl::ref(*this).setDay(day);
	}
	void Date::setHours(uint32_t hours) {
		DateImpl::ref(*this).setHours(hours);
	}
	void Date::setMinutes(uint32_t minutes) {
		DateImpl::ref(*this).setMinutes(minutes);
	}
	void Date::setSeconds(uint32_t seconds) {
		DateImpl::ref(*this).setSeconds(seconds);
	}

	uint32_t Date::getYear() const {
		return DateImpl::ref(*this).getYear();
	}
	uint32_t Date::getMonth() const {
		return DateImpl::ref(*this).getMonth();
	}
	uint32_t Date::getDate() const {
		return DateImpl::ref(*this).getDate();
	}
	uint32_t Date::getDay() const {
		return DateImpl::ref(*this).getDay();
	}
	uint32_t Date::getHours() const {
		return DateImpl::ref(*this).getHours();
	}
	uint32_t Date::getMinutes() const {
		return DateImpl::ref(*this).getMinutes();
	}
	uint32_t Date::getSeconds() const {
		return DateImpl::ref(*this).getSeconds();
	}

	// Needs no date object. The implementation's argument is fixed at false, and the public form
	// offers no way to change it.
	int32_t Date::getTimeZone() {
		return Pelk::Date::getTimeZone(false);
	}

} // namespace Norvane
