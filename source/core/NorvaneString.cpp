// Public string: every operation forwards to the implementation string in
// use; changes go to the own storage after copy on write.
#include "NorvaneStringPelk.h"

namespace Norvane {

	using Wrapper = Norvane::StringImpl;

	// a result of the implementation layer into the own storage of a new
	// string: short texts are copied inline, a heap buffer is taken as it is
	static String take(Pelk::String &&s) {
		// ret starts out with storage of its own, so its string member can be written directly
		// instead of through ref().
		String ret;
		Pelk::String &own = Wrapper::record(ret).string;
		// The limit is inclusive: a text of exactly InlineSize characters is copied, and any heap
		// buffer it had stays with s and goes with it. One character more and the buffer changes
		// hands without a copy. Moving a short text would tie the result to the heap for no gain.
		if(s.size() <= Wrapper::Record::InlineSize) own.copy(s);
		else own.move(std::move(s));
		return ret;
	}

	// construction and assignment

	String::String() {
		// The record lives in the reserved bytes of the handle and is built there by placement
		// new, so it needs no allocation of its own. The other constructors also begin with this
		// step, because Wrapper::record() may be used only once a record exists.
		new(reserved) StringImpl();
	}
	String::String(uint32_t size, char c) {
		new(reserved) StringImpl();
		Wrapper::record(*this).string.resize(size, c);
	}
	String::String(const char *s, uint32_t len) {
		new(reserved) StringImpl();
		Wrapper::record(*this).string.copy(s, len);
	}
	String::String(const wchar_t *s, uint32_t len) {
		new(reserved) StringImpl();
		Wrapper::record(*this).string.copy(s, len);
	}
	String::String(const uint32_t *s, uint32_t len) {
		new(reserved) StringImpl();
		Wrapper::record(*this).string.copy(s, len);
	}
	// Copies the text in use, whether s holds it or just refers to it, so the new string does not
	// depend on s or on that other text.
	String::String(const String &s) {
		new(reserved) StringImpl();
		Wrapper::record(*this).string.copy(Wrapper::record(s).ref());
	}
	// The empty record is built first because move() works on an existing one. s keeps a
	// constructed record too, as its destructor still runs later.
	String::String(String &&s) {
		new(reserved) StringImpl();
		Wrapper::record(*this).move(&Wrapper::record(s));
	}
	String::~String() {
		// reserved is raw storage, so the language does not destroy the record inside it by
		// itself. This call is the counterpart of the placement new in the constructors.
		Wrapper::record(*this).~StringImpl();
	}

	String &String::operator=(const char *s) {
		return copy(s);
	}
	String &String::operator=(const String &s) {
		// Assigning a string to itself ends here and changes nothing; a string that refers to
		// another text goes on referring to it, where copy() would detach it.
		if(&s == this) return *this;
		return copy(s);
	}
	String &String::operator=(String &&s) {
		Wrapper::record(*this).move(&Wrapper::record(s));
		return *this;
	}

	// The copy() overloads replace the whole text, so they take their storage from own_discard(),
	// which does not bring a referred text over first. The editing methods further down need the
	// old text and use ref() or own() instead.
	String &String::copy(const char *s, uint32_t len) {
		// a C string inside the referred text stays valid: that string is not changed
		Wrapper::record(*this).own_discard().copy(s, len);
		return *this;
	}
	String &String::copy(const wchar_t *s, uint32_t len) {
		Wrapper::record(*this).own_discard().copy(s, len);
		return *this;
	}
	String &String::copy(const uint32_t *s, uint32_t len) {
		Wrapper::record(*this).own_discard().copy(s, len);
		return *this;
	}
	// The source is looked up before own_discard(): if s is this string and refers to another
	// text, a later lookup would land in the own storage, where that text is not. s.copy(s, 3) is
	// thus a legal way to keep the first three characters.
	String &String::copy(const String &s, uint32_t len) {
		// the own text of this string is copied over itself
		const Pelk::String &src = Wrapper::record(s).ref();
		Wrapper::record(*this).own_discard().copy(src, len);
		return *this;
	}

	// storage

	void String::reserve(uint32_t size, bool discard) {
		// ref() on a record that is not const gives the writable string: a referred text is copied
		// into the own storage first. The editing methods below that call ref() rely on this too,
		// so the string referred to is not changed through this one.
		Wrapper::record(*this).ref().reserve(size, discard);
	}
	void String::resize(uint32_t size, char c, bool reserve) {
		Wrapper::record(*this).ref().resize(size, c, reserve, false);
	}
	void String::release() {
		// back to the inline array, so that short texts stay off the heap
		StringImpl &impl = Wrapper::record(*this);
		// Detaches from a referred text before reset() puts the storage back; the old characters
		// are not needed, so they are not copied.
		impl.own_discard();
		impl.reset();
	}
	void String::clear() {
		// Empties the text without the reset() that release() does, so the storage is not sent
		// back to the inline array here.
		Wrapper::record(*this).own_discard().clear();
	}

	// editing

	String &String::append(char c) {
		// A zero character would act as the end of the text for C string readers, so it is
		// ignored.
		if(c == 0) return *this;
		Wrapper::record(*this).ref().append(c);
		return *this;
	}
	String &String::append(const char *s, uint32_t len) {
		// Tested before ref(), so that adding nothing does not cause a copy on write. Maxu32
		// stands for the length up to the terminator: append("", Maxu32) returns here, and so does
		// append("abc", 0). With an explicit length the first character is not looked at.
		if(s == nullptr || len == 0 || (len == Maxu32 && s[0] == 0)) return *this;
		Wrapper::record(*this).ref().append(s, len);
		return *this;
	}
	String &String::append(const String &s, uint32_t len) {
		// As above, an append without effect leaves a referring string as it is.
		if(s.empty() || len == 0) return *this;
		StringImpl &impl = Wrapper::record(*this);
		// made own first: s may be this string
		impl.own();
		// Looked up after own(): when s is this string, the reference now leads to the own storage
		// being extended. Taken earlier, it could still lead to the text this string has just let
		// go.
		impl.string.append(Wrapper::record(s).ref(), len);
		return *this;
	}
	String &String::operator+=(char c) {
		return append(c);
	}
	String &String::operator+=(const char *s) {
		return append(s);
	}
	String &String::operator+=(const String &s) {
		return append(s);
	}
	String &String::insert(uint32_t pos, const char *s, uint32_t len) {
		if(s == nullptr || len == 0 || (len == Maxu32 && s[0] == 0)) return *this;
		Wrapper::record(*this).ref().insert(pos, s, len);
		return *this;
	}
	String &String::insert(uint32_t pos, const String &s, uint32_t len) {
		if(s.empty() || len == 0) return *this;
		StringImpl &impl = Wrapper::record(*this);
		// Same order as in append(), so that a string inserted into itself is read from the
		// storage that is being edited.
		impl.own();
		impl.string.insert(pos, Wrapper::record(s).ref(), len);
		return *this;
	}
	String &String::removeBack(uint32_t len) {
		Wrapper::record(*this).ref().removeBack(len);
		return *this;
	}
	String &String::remove(uint32_t pos, uint32_t len) {
		Wrapper::record(*this).ref().remove(pos, len);
		return *this;
	}
	String &String::reverse(uint32_t pos, uint32_t len) {
		Wrapper::record(*this).ref().reverse(pos, len);
		return *this;
	}

	String &String::vprintf(const char *format, va_list args) {
		// The old text is dropped rather than copied over, as the formatted one takes its place.
		// args is used up afterwards, so the caller does not read from it again.
		Wrapper::record(*this).own_discard().vprintf(format, args);
		return *this;
	}
	String &String::printf(const char *format, ...) {
		va_list args;
		va_start(args, format);
		// Going through the member vprintf() gives both forms the same storage handling. va_end()
		// follows here because it belongs in the function that called va_start().
		vprintf(format, args);
		va_end(args);
		return *this;
	}

	// access

	uint32_t String::size() const {
		// The record is const in the reading methods, so ref() gives the string in use, own or
		// referred to, and nothing is copied. This holds for the searches, comparisons and
		// conversions below as well.
		return Wrapper::record(*this).ref().size();
	}
	bool String::empty() const {
		return Wrapper::record(*this).ref().empty();
	}
	String::operator bool() const {
		return !Wrapper::record(*this).ref().empty();
	}

	// The pointer may lead into a text that this string only refers to. It is good until that
	// text, or this string, is changed or destroyed.
	const char *String::get() const {
		return Wrapper::record(*this).ref().get();
	}
	char String::get(uint32_t index) const {
		return Wrapper::record(*this).ref().get(index);
	}
	char String::operator[](uint32_t index) const {
		return Wrapper::record(*this).ref()[index];
	}
	char String::front(uint32_t index) const {
		return Wrapper::record(*this).ref().front(index);
	}
	char String::back(uint32_t index) const {
		return Wrapper::record(*this).ref().back(index);
	}
	const char *String::begin() const {
		return Wrapper::record(*this).ref().begin();
	}
	const char *String::end() const {
		return Wrapper::record(*this).ref().end();
	}

	// Writing through the pointer is possible, so a referred text is made own first. C++ picks
	// this overload for each String that is not const, even when the caller just reads; use a
	// const reference to read without that copy. A pointer taken earlier from the const get() may
	// lead to the old text and not show the changes.
	char *String::get() {
		return Wrapper::record(*this).ref().get();
	}
	// The reference points into the own storage, so it should not be kept across a call that may
	// grow or replace the text.
	char &String::get(uint32_t index) {
		return Wrapper::record(*this).ref().get(index);
	}
	char &String::operator[](uint32_t index) {
		return Wrapper::record(*this).ref()[index];
	}
	char &String::front(uint32_t index) {
		return Wrapper::record(*this).ref().front(index);
	}
	char &String::back(uint32_t index) {
		return Wrapper::record(*this).ref().back(index);
	}

	// searching and comparing

	uint32_t String::find(char c, uint32_t pos) const {
		// The second argument of the find, rfind and count calls is the start position, unlike in
		// begins() and contains().
		return Wrapper::record(*this).ref().find(c, pos);
	}
	uint32_t String::find(const char *s, uint32_t pos) const {
		return Wrapper::record(*this).ref().find(s, pos);
	}
	uint32_t String::rfind(char c, uint32_t pos) const {
		return Wrapper::record(*this).ref().rfind(c, pos);
	}
	uint32_t String::rfind(const char *s, uint32_t pos) const {
		return Wrapper::record(*this).ref().rfind(s, pos);
	}
	uint32_t String::count(char c, uint32_t pos) const {
		return Wrapper::record(*this).ref().count(c, pos);
	}
	uint32_t String::count(const char *s, uint32_t pos) const {
		return Wrapper::record(*this).ref().count(s, pos);
	}
	// The length comes before the position: begins("ab", 2, 5) compares two characters at position
	// 5. A lone number after the text is thus taken as a length. contains() and match() have the
	// same order.
	bool String::begins(const char *s, uint32_t len, uint32_t pos) const {
		return Wrapper::record(*this).ref().begins(s, len, pos);
	}
	bool String::contains(const char *s, uint32_t len, uint32_t pos) const {
		return Wrapper::record(*this).ref().contains(s, len, pos);
	}
	int32_t String::compare(const char *s, uint32_t pos) const {
		return Wrapper::record(*this).ref().compare(s, pos);
	}

	bool String::match(const char *pattern, uint32_t len, uint32_t pos) const {
		return Wrapper::record(*this).ref().match(pattern, len, pos);
	}
	// A number given as the second argument converts to bool and becomes scan, not pos; the
	// position has to be the third.
	uint32_t String::distance(const char *s, bool scan, uint32_t pos) const {
		return Wrapper::record(*this).ref().distance(s, scan, pos);
	}

	uint32_t String::toUtf16(wchar_t *d, uint32_t len) const {
		return Wrapper::record(*this).ref().toUtf16(d, len);
	}
	uint32_t String::toUtf32(uint32_t *d, uint32_t len) const {
		return Wrapper::record(*this).ref().toUtf32(d, len);
	}

	uint32_t String::toHashu32(uint32_t pos) const {
		return Wrapper::record(*this).ref().toHashu32(pos);
	}
	uint64_t String::toHashu64(uint32_t pos) const {
		return Wrapper::record(*this).ref().toHashu64(pos);
	}
	uint32_t String::toRGBAu8(uint32_t pos) const {
		return Wrapper::record(*this).ref().toRGBAu8(pos);
	}

	// new strings

	String String::substring(uint32_t pos, uint32_t len) const {
		// The result gets storage of its own through take(), so it outlives this string. The
		// methods that follow in this group return their texts the same way and leave this string
		// unchanged.
		return take(Wrapper::record(*this).ref().substring(pos, len));
	}
	String String::replace(char before, char after, uint32_t pos) const {
		return take(Wrapper::record(*this).ref().replace(before, after, pos));
	}
	String String::replace(const char *before, const char *after, uint32_t pos) const {
		return take(Wrapper::record(*this).ref().replace(before, after, pos));
	}
	String String::replace(const String &before, const String &after, uint32_t pos) const {
		// All three texts are passed as string objects, so their lengths go along and none is
		// measured again.
		return take(Wrapper::record(*this).ref().replace(Wrapper::record(before).ref(), Wrapper::record(after).ref(), pos));
	}

	String String::extension() const {
		return take(Wrapper::record(*this).ref().extension());
	}
	String String::extension(const char *ext) const {
		return take(Wrapper::record(*this).ref().extension(ext));
	}
	String String::pathname() const {
		return take(Wrapper::record(*this).ref().pathname());
	}
	String String::basename() const {
		return take(Wrapper::record(*this).ref().basename());
	}
	String String::dirname() const {
		return take(Wrapper::record(*this).ref().dirname());
	}
	String String::relname(const char *path, const char *str) {
		return take(Pelk::String::relname(path, str));
	}
	String String::relname(const String &path, const String &str) {
		// A static call: the two arguments are the only input, and they are just read.
		return take(Pelk::String::relname(PL(path), PL(str)));
	}

	String String::capitalize(const char *delimiters, const char *spaces) const {
		return take(Wrapper::record(*this).ref().capitalize(delimiters, spaces));
	}
	String String::lower() const {
		return take(Wrapper::record(*this).ref().lower());
	}
	String String::upper() const {
		return take(Wrapper::record(*this).ref().upper());
	}

	String String::fromUtf16(const wchar_t *s, uint32_t len) {
		return take(Pelk::String::fromUtf16(s, len));
	}
	String String::fromUtf32(const uint32_t *s, uint32_t len) {
		return take(Pelk::String::fromUtf32(s, len));
	}
	String String::fromUrl(const char *s, uint32_t len) {
		return take(Pelk::String::fromUrl(s, len));
	}
	String String::fromUrl(const String &s, uint32_t len) {
		return take(Pelk::String::fromUrl(PL(s), len));
	}

	// the pieces stand on one shared text: each is copied into a string of its own
	static Array<String> copy_pieces(const Pelk::StringArray &pieces) {
		// Sized once with default strings, so each element already has its own empty storage and
		// can be filled through its string member. Three pieces give indices 0 to 2; no pieces
		// give an empty array.
		Array<String> ret(pieces.size());
		for(uint32_t i = 0; i < pieces.size(); i++) {
			Wrapper::record(ret[i]).string.copy(pieces[i]);
		}
		return ret;
	}
	const Array<String> String::split(const char *delimiters, uint32_t len) const {
		// The piece array only has to last until this statement ends: by then copy_pieces() has
		// made every element independent of it and of this string.
		return copy_pieces(Wrapper::record(*this).ref().split(delimiters, len));
	}
	const Array<String> String::split(const String &delimiters, uint32_t len) const {
		return copy_pieces(Wrapper::record(*this).ref().split(PL(delimiters), len));
	}

	// readable units

	String String::fromTime(uint64_t usec, uint32_t digits) {
		return take(Pelk::String::fromTime(usec, digits));
	}
	String String::fromBytes(uint64_t bytes, uint32_t digits) {
		return take(Pelk::String::fromBytes(bytes, digits));
	}
	String String::fromNumber(uint64_t value, uint32_t digits) {
		return take(Pelk::String::fromNumber(value, digits));
	}
	String String::fromFrequency(uint64_t hz, uint32_t digits) {
		return take(Pelk::String::fromFrequency(hz, digits));
	}
	String String::fromLength(double meters, uint32_t digits) {
		return take(Pelk::String::fromLength(meters, digits));
	}
	String String::fromAngle(double degrees, uint32_t digits) {
		return take(Pelk::String::fromAngle(degrees, digits));
	}

	uint64_t String::toBytes(const char *s, uint32_t *size) {
		return Pelk::String::toBytes(s, size);
	}
	uint64_t String::toNumber(const char *s, uint32_t *size) {
		return Pelk::String::toNumber(s, size);
	}
	uint64_t String::toFrequency(const char *s, uint32_t *size) {
		return Pelk::String::toFrequency(s, size);
	}
	double String::toLength(const char *s, uint32_t *size) {
		return Pelk::String::toLength(s, size);
	}
	uint64_t String::toBytes(uint32_t pos, uint32_t *size) const {
		return Wrapper::record(*this).ref().toBytes(pos, size);
	}
	uint64_t String::toNumber(uint32_t pos, uint32_t *size) const {
		return Wrapper::record(*this).ref().toNumber(pos, size);
	}
	uint64_t String::toFrequency(uint32_t pos, uint32_t *size) const {
		return Wrapper::record(*this).ref().toFrequency(pos, size);
	}
	double String::toLength(uint32_t pos, uint32_t *size) const {
		return Wrapper::record(*this).ref().toLength(pos, size);
	}

	// formatting: straight into the own storage of the result

	String String::vformat(const char *format, va_list args) {
		// The new string cannot refer to another text, so its member is used directly; neither
		// ref() nor take() is needed. The number conversions below do the same.
		String ret;
		Wrapper::record(ret).string.vprintf(format, args);
		return ret;
	}
	String String::format(const char *format, ...) {
		String ret;
		va_list args;
		va_start(args, format);
		Wrapper::record(ret).string.vprintf(format, args);
		// Runs after the text is complete and before the return, in the function that started
		// args.
		va_end(args);
		return ret;
	}

	String String::fromi32(int32_t value, uint32_t radix) {
		String ret;
		// The digits are written into the storage of ret at once, without a temporary
		// implementation string that would have to be copied or moved.
		Pelk::String::fromi32(Wrapper::record(ret).string, value, radix);
		return ret;
	}
	String String::fromi64(int64_t value, uint32_t radix) {
		String ret;
		Pelk::String::fromi64(Wrapper::record(ret).string, value, radix);
		return ret;
	}
	String String::fromu32(uint32_t value, uint32_t radix) {
		String ret;
		Pelk::String::fromu32(Wrapper::record(ret).string, value, radix);
		return ret;
	}
	String String::fromu64(uint64_t value, uint32_t radix) {
		String ret;
		Pelk::String::fromu64(Wrapper::record(ret).string, value, radix);
		return ret;
	}
	String String::fromf32(float value, uint32_t digits, bool compact, bool exponent) {
		String ret;
		Pelk::String::fromf32(Wrapper::record(ret).string, value, digits, compact, exponent);
		return ret;
	}
	String String::fromf64(double value, uint32_t digits, bool compact, bool exponent) {
		String ret;
		Pelk::String::fromf64(Wrapper::record(ret).string, value, digits, compact, exponent);
		return ret;
	}

	uint32_t String::fromUtf32(String &d, uint32_t code) {
		// d comes from the caller and may refer to another text, so it is reached through ref(),
		// which makes it own, and not through its member as in the functions above. The number the
		// implementation returns is passed on, while the overloads below return d itself so that
		// calls can be chained.
		return Pelk::String::fromUtf32(Wrapper::record(d).ref(), code);
	}
	String &String::fromi32(String &d, int32_t value, uint32_t radix) {
		Pelk::String::fromi32(Wrapper::record(d).ref(), value, radix);
		return d;
	}
	String &String::fromi64(String &d, int64_t value, uint32_t radix) {
		Pelk::String::fromi64(Wrapper::record(d).ref(), value, radix);
		return d;
	}
	String &String::fromu32(String &d, uint32_t value, uint32_t radix) {
		Pelk::String::fromu32(Wrapper::record(d).ref(), value, radix);
		return d;
	}
	String &String::fromu64(String &d, uint64_t value, uint32_t radix) {
		Pelk::String::fromu64(Wrapper::record(d).ref(), value, radix);
		return d;
	}
	String &String::fromf32(String &d, float value, uint32_t digits, bool compact, bool exponent) {
		Pelk::String::fromf32(Wrapper::record(d).ref(), value, digits, compact, exponent);
		return d;
	}
	String &String::fromf64(String &d, double value, uint32_t digits, bool compact, bool exponent) {
		Pelk::String::fromf64(Wrapper::record(d).ref(), value, digits, compact, exponent);
		return d;
	}

	// parsing

	uint32_t String::toUtf32(const char *str, uint32_t &code) {
		return Pelk::String::toUtf32(str, code);
	}
	int32_t String::toi32(const char *s, uint32_t radix, uint32_t *size) {
		return Pelk::String::toi32(s, radix, size);
	}
	int64_t String::toi64(const char *s, uint32_t radix, uint32_t *size) {
		return Pelk::String::toi64(s, radix, size);
	}
	uint32_t String::tou32(const char *s, uint32_t radix, uint32_t *size) {
		return Pelk::String::tou32(s, radix, size);
	}
	uint64_t String::tou64(const char *s, uint32_t radix, uint32_t *size) {
		return Pelk::String::tou64(s, radix, size);
	}
	int32_t String::toi32(const char *s, uint32_t *size) {
		// The radix is fixed at 10 in the forms without one, and the type of the second argument
		// picks the overload: toi32("42", &n) lands here and reads 42 as decimal, while
		// toi32("2a", 16, &n) takes the form with a radix and gives 42 too.
		return Pelk::String::toi32(s, 10, size);
	}
	int64_t String::toi64(const char *s, uint32_t *size) {
		return Pelk::String::toi64(s, 10, size);
	}
	uint32_t String::tou32(const char *s, uint32_t *size) {
		return Pelk::String::tou32(s, 10, size);
	}
	uint64_t String::tou64(const char *s, uint32_t *size) {
		return Pelk::String::tou64(s, 10, size);
	}
	float String::tof32(const char *s, uint32_t *size) {
		return Pelk::String::tof32(s, size);
	}
	double String::tof64(const char *s, uint32_t *size) {
		return Pelk::String::tof64(s, size);
	}

	// The member forms take a start position where the static ones take a size pointer. On "0x2a",
	// toi32(16, 2) skips the first two characters, parses "2a" and returns 42.
	int32_t String::toi32(uint32_t radix, uint32_t pos) const {
		return Wrapper::record(*this).ref().toi32(radix, pos);
	}
	int64_t String::toi64(uint32_t radix, uint32_t pos) const {
		return Wrapper::record(*this).ref().toi64(radix, pos);
	}
	uint32_t String::tou32(uint32_t radix, uint32_t pos) const {
		return Wrapper::record(*this).ref().tou32(radix, pos);
	}
	uint64_t String::tou64(uint32_t radix, uint32_t pos) const {
		return Wrapper::record(*this).ref().tou64(radix, pos);
	}
	float String::tof32(uint32_t pos) const {
		// A single number is the position here, whereas the first number of the integer forms is
		// the radix: tof32(4) starts at character 4, toi32(4, 0) reads in radix 4.
		return Wrapper::record(*this).ref().tof32(pos);
	}
	double String::tof64(uint32_t pos) const {
		return Wrapper::record(*this).ref().tof64(pos);
	}

	uint32_t String::vscanf(const char *format, va_list args) const {
		// The arguments have to be pointers whose types match the format; they pass through
		// va_list, so no conversion happens on the way.
		return Wrapper::record(*this).ref().vscanf(format, args);
	}
	uint32_t String::scanf(const char *format, ...) const {
		va_list args;
		va_start(args, format);
		// The result is kept in a variable so that va_end() can run before the return.
		uint32_t ret = Wrapper::record(*this).ref().vscanf(format, args);
		va_end(args);
		return ret;
	}

	// Built by the default constructor at program start. Static objects in other source files may
	// be constructed earlier, so their constructors should not count on it.
	const String String::null;

	// operators

	String operator+(const String &s0, const char *s1) {
		// The sum is a temporary implementation string, which take() may empty: a long result
		// hands over its buffer, a short one is copied inline. Both operands are just read.
		return take(PL(s0) + s1);
	}
	String operator+(const char *s0, const String &s1) {
		return take(s0 + PL(s1));
	}
	String operator+(const String &s0, const String &s1) {
		return take(PL(s0) + PL(s1));
	}

	// The comparisons read the texts in use and copy nothing. The mixed forms hand the C string
	// straight to the implementation, so no temporary String is built for it.
	bool operator==(const String &s0, const String &s1) { return (PL(s0) == PL(s1)); }
	bool operator==(const String &s0, const char *s1) { return (PL(s0) == s1); }
	bool operator==(const char *s0, const String &s1) { return (s0 == PL(s1)); }
	bool operator!=(const String &s0, const String &s1) { return (PL(s0) != PL(s1)); }
	bool operator!=(const String &s0, const char *s1) { return (PL(s0) != s1); }
	bool operator!=(const char *s0, const String &s1) { return (s0 != PL(s1)); }
	bool operator<(const String &s0, const String &s1) { return (PL(s0) < PL(s1)); }
	bool operator<(const String &s0, const char *s1) { return (PL(s0) < s1); }
	// The operands keep their order, so the result needs no turning round when the C string stands
	// on the left: "a" < s asks whether "a" comes before s.
	bool operator<(const char *s0, const String &s1) { return (s0 < PL(s1)); }
	bool operator>(const String &s0, const String &s1) { return (PL(s0) > PL(s1)); }
	bool operator>(const String &s0, const char *s1) { return (PL(s0) > s1); }
	bool operator>(const char *s0, const String &s1) { return (s0 > PL(s1)); }

} // namespace Norvane
