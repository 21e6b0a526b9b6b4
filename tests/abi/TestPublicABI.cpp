// The public interface through the shared library alone: the exported
// functions and the header templates compiled by the application.
#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <core/NorvaneAllocator.h>
#include <core/NorvaneArray.h>
#include <core/NorvaneDate.h>
#include <core/NorvaneFunction.h>
#include <core/NorvaneLog.h>
#include <core/NorvaneString.h>
#include <format/NorvaneImage.h>
#include <format/NorvaneMesh.h>
#include <math/NorvaneExpression.h>
#include <platform/NorvaneContext.h>
#include <platform/NorvaneDevice.h>
#include <platform/NorvanePlatform.h>
#include <platform/NorvaneShader.h>
#include <platform/NorvaneSurface.h>
#include <platform/NorvaneWindow.h>

// targets, tracings, kernels, pipelines, traversals
#include <core/NorvaneBlob.h>
#include <platform/NorvaneKernel.h>
#include <platform/NorvanePipeline.h>
#include <platform/NorvaneTarget.h>
#include <platform/NorvaneTracing.h>
#include <platform/NorvaneTraversal.h>

// recorders, the public device, the application command line
#include <NorvaneApp.h>
#include <platform/NorvaneCommand.h>
#include <platform/NorvaneCompute.h>

#include "../main/NorvaneTestSlot.h"

using namespace Norvane;
using NorvaneTest::virtual_slot;

namespace {

	// Tests here compile the public headers as an application does and run them against the
	// exported functions. Compile-time assertions pin object sizes, member offsets and flag
	// values, while run-time checks cover storage, ownership, errors and virtual table slots. A
	// Counters object takes a snapshot of the allocator totals when it is built, so it must come
	// before the objects under test, and those must be gone before its deltas are expected to be
	// zero. A LogLines object likewise has to exist before the call whose messages it collects.
	struct Counters {
		size_t memory = Allocator::getMemory();
		size_t allocations = Allocator::getAllocations();
		// The difference is unsigned: freeing more than was allocated since the snapshot wraps to
		// a huge value, so a check against zero still fails.
		size_t memoryDelta() const { return Allocator::getMemory() - memory; }
		size_t allocationsDelta() const { return Allocator::getAllocations() - allocations; }
	};

	// Tells built-in storage from a separate buffer: the text is inline when its pointer falls
	// within the bytes of the String object itself.
	bool is_inline(const String &s) {
		const char *p = s.get();
		return (p >= (const char*)&s && p < (const char*)&s + sizeof(s));
	}

	// A plain function with two parameters, so that makeFunction can be tested with the second one
	// stored.
	String join_strings(const String &a, const String &b) {
		return a + b;
	}

	// lines of the log while it lives
	struct LogLines {
		struct Line {
			Log::Level level;
			// An owned copy, so the text stays readable after the callback has returned.
			std::string text;
		};
		std::vector<Line> lines;
		// Member initializers run before the constructor body, so this holds the level from before
		// the test; the destructor puts it back.
		Log::Level level = Log::getLevel();
		// The log keeps the address of this object, so it must not move while it lives. Use one at
		// a time, since the destructor clears the callback instead of restoring an earlier one.
		LogLines() { Log::setCallback(callback, this); }
		~LogLines() {
			Log::setCallback(nullptr, nullptr);
			Log::setLevel(level);
		}
		// Static because the log takes a plain function pointer; the object comes back through
		// data.
		static bool callback(Log::Level level, uint64_t, const char *str, void *data) {
			static_cast<LogLines*>(data)->lines.push_back({ level, str });
			return true;
		}
	};

	// targets, tracings, kernels, pipelines, traversals
	static_assert(sizeof(Target) == 4 * sizeof(void*) && sizeof(Kernel) == 4 * sizeof(void*) && sizeof(Pipeline) == 4 * sizeof(void*), "the layout applications compile against");
	static_assert(sizeof(Tracing::Instance) == 64, "the instance record the back ends read");

	TEST(PublicABI, PipelineTemplate) {
		Pipeline pipeline;
		pipeline.setPrimitive(Pipeline::PrimitiveLineStrip).setColorFormat(FormatRGBAu8n, 1);
		Blob blob;
		ASSERT_TRUE(pipeline.saveState(blob));
		// The exact size of the saved state. A field added to or dropped from the state changes
		// it, and this number must then change too.
		EXPECT_EQ(blob.getSize(), 963u);
		EXPECT_FALSE((bool)Kernel::null);
		EXPECT_FALSE((bool)Traversal::null);
		EXPECT_FALSE((bool)Target::null);
		EXPECT_FALSE((bool)Tracing::null);
	}

} // namespace

TEST(PublicABI, StringStorageAndCopies) {
	static_assert(sizeof(String) == 7 * sizeof(void*), "the layout applications compile against");
	EXPECT_STREQ(String::null.get(), "");
	EXPECT_EQ(String::null.size(), 0u);

	// The literal has 31 characters but the length argument keeps 30, the longest text this test
	// expects inline. The character appended below makes 31 and forces a separate buffer.
	String s("0123456789012345678901234567890", 30);
	EXPECT_EQ(s.size(), 30u);
	EXPECT_TRUE(is_inline(s));
	s += '!';
	EXPECT_FALSE(is_inline(s));

	// Taken before the move to show that the buffer itself changes hands. This needs the long
	// text, as inline characters live inside the object and can't keep their address.
	const char *buffer = s.get();
	String moved(std::move(s));
	EXPECT_EQ(moved.get(), buffer);
	EXPECT_TRUE(s.empty());
	String copy(moved);
	EXPECT_NE(copy.get(), moved.get());
	EXPECT_TRUE(copy == moved);
	// Writing to the copy must leave the source alone. Since '0' sorts before 'x', the source then
	// compares as less.
	copy[0] = 'x';
	EXPECT_EQ(moved[0], '0');
	EXPECT_TRUE(moved < copy);

	EXPECT_STREQ((String("a") + "b" + String("c")).get(), "abc");
	EXPECT_STREQ(String::format("%s=%d", "n", -3).get(), "n=-3");
	EXPECT_STREQ(String("a-b-c").replace('-', '+').get(), "a+b+c");
	EXPECT_EQ(String("a-b-c").rfind('-'), 3u);
	uint32_t size = 0;
	// The value doesn't fit in 32 bits, and the size reports the characters read: one sign and ten
	// digits make 11.
	EXPECT_EQ(String::toi64("-9000000000", 10, &size), -9000000000ll);
	EXPECT_EQ(size, 11u);
	// Parsing starts at offset 2, past "x ", and the 0x prefix wins over the base 10 argument,
	// giving 32.
	EXPECT_EQ(String("x 0x20").tou32(10, 2), 32u);
}

TEST(PublicABI, ArraysOfStringsAreCounted) {
	Counters counters;
	{
		Array<String> names;
		// The names are short enough to stay inside their String objects, so the array's own block
		// is the one allocation counted. Five appends must leave no spare capacity, or the byte
		// count below would differ.
		for(uint32_t i = 0; i < 5; i++) names.append(String::format("name %u", i));
		EXPECT_EQ(names.capacity(), 5u);
		EXPECT_EQ(counters.allocationsDelta(), 1u);
		EXPECT_EQ(counters.memoryDelta(), 5 * sizeof(String));
		Array<String> copy(names);
		copy[4].append(" changed");
		EXPECT_STREQ(names[4].get(), "name 4");
		EXPECT_STREQ(copy[4].get(), "name 4 changed");
		EXPECT_EQ(copy.capacity(), 5u);
	}
	// Checked after the inner scope, when both arrays have been destroyed.
	EXPECT_EQ(counters.allocationsDelta(), 0u);
	EXPECT_EQ(counters.memoryDelta(), 0u);
}

TEST(PublicABI, AllocatorBlocks) {
	Counters counters;
	uint8_t *p = (uint8_t*)Allocator::allocate(100);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ((uintptr_t)p % 16, 0u);
	memset(p, 7, 100);
	// The counter holds exactly the requested bytes, without rounding or bookkeeping.
	EXPECT_EQ(counters.memoryDelta(), 100u);
	// The caller passes the old size, and the block still counts as one allocation: 100 bytes
	// become 300. Byte 99, the last of the old block, must survive.
	p = (uint8_t*)Allocator::reallocate(p, 100, 300);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p[99], 7);
	EXPECT_EQ(counters.memoryDelta(), 300u);
	EXPECT_EQ(counters.allocationsDelta(), 1u);
	// The size given must be the current one, 300, because it is what gets subtracted from the
	// counter.
	Allocator::free(p, 300);
	EXPECT_EQ(Allocator::allocate(0), nullptr);

	// The typed form also constructs the elements, so they can be assigned at once. Its
	// counterpart freeArray takes the element count.
	String *strings = Allocator::allocate<String>(3);
	ASSERT_NE(strings, nullptr);
	EXPECT_TRUE(strings[2].empty());
	strings[1] = "built in place";
	Allocator::freeArray(strings, 3);
	EXPECT_EQ(counters.memoryDelta(), 0u);
	EXPECT_EQ(counters.allocationsDelta(), 0u);
}

TEST(PublicABI, FunctionsWithStrings) {
	// a stored trailing string, copied with the callable
	Function<String(const String&)> suffix(makeFunction(join_strings, String(), String(" suffix")));
	Function<String(const String&, const String&)> direct([](const String &a, const String &b) { return a + b; });
	EXPECT_STREQ(direct(String("a"), String("b")).get(), "ab");
	Function<String(const String&)> copy(suffix);
	// Clearing the original shows that the copy holds its own callable and its own stored string.
	suffix.clear();
	EXPECT_FALSE(suffix);
	EXPECT_STREQ(copy(String("name")).get(), "name suffix");
}

TEST(PublicABI, LogLines) {
	LogLines log;
	Log::printf(Log::Error, "Class::operation(): %s\n", "message");
	// Raised after the error line, so the verbose line below falls under the printing threshold
	// and still has to reach the callback.
	Log::setLevel(Log::Warning);
	EXPECT_EQ(Log::getLevel(), Log::Warning);
	Log::print(Log::Verbose, "quiet\n");
	ASSERT_GE(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0].level, Log::Error);
	EXPECT_EQ(log.lines[0].text, "Class::operation(): message\n");
	// the callback sees every message, printed or not
	ASSERT_EQ(log.lines.size(), 2u);
	EXPECT_EQ(log.lines[1].text, "quiet\n");
}

TEST(PublicABI, HandleClassDate) {
	EXPECT_TRUE(Date::null.isConstPtr());
	EXPECT_FALSE(Date::null);
	Date date;
	EXPECT_TRUE(date.isValidPtr());
	// A fresh Date has an object behind it but tests false until a time is set, so validity and
	// truth are separate questions.
	EXPECT_FALSE(date);
	date.setTime(0);
	EXPECT_TRUE(date.isOwnerPtr());
	EXPECT_EQ(date.getYear(), 1970u);
	{
		Date copy(date);
		// Copying the handle shares the object: the count rises to 2 and a change through either
		// handle shows in both.
		EXPECT_EQ(date.getCountPtr(), 2u);
		copy.setYear(2001);
		EXPECT_EQ(date.getYear(), 2001u);
	}
	EXPECT_EQ(date.getCountPtr(), 1u);
	// clonePtr makes a separate object, so the year 2002 set on the clone leaves the original at
	// 2001.
	Date clone = date.clonePtr();
	clone.setYear(2002);
	EXPECT_EQ(date.getYear(), 2001u);
	EXPECT_STREQ(clone.getString("yyyy-MM-dd").get(), "2002-01-01");
	// 86400 seconds are one day, so the date is the day after the epoch at midnight.
	EXPECT_STREQ(Date(86400).getString().get(), "1970-01-02 00:00:00");
}

TEST(PublicABI, Expression) {
	// Integer division truncates toward zero: -7 / 2 is -3, and -3 + 16 gives 13. Rounding down
	// would give 12.
	EXPECT_EQ(Expression::getScalari64("-7 / 2 + (1 << 4)"), 13);
	EXPECT_EQ(Expression::getScalarf32("max(1, 2.5) * 2"), 5.0f);
	EXPECT_EQ(Expression::getVector3f("v(1, 2, 3) * 2", "v").z, 6.0f);
	// The scale applies first, so the y translation stays 2; in the opposite order it would be 4.
	EXPECT_EQ(Expression::getMatrix4x4f("translate(1, 2, 3) * scale(2)").m13, 2.0f);
	// the message is a public String the application can catch
	std::string message;
	try {
		// If nothing is thrown, message stays empty and the comparison below fails.
		Expression::getScalaru64("npot()");
	} catch(const String &error) {
		message = error.get();
	}
	EXPECT_EQ(message, "unknown function \"npot\"\n");
}

TEST(PublicABI, Image) {
	Image image(Image::Type2D, FormatRGBAu8n, Size(4, 2));
	ASSERT_TRUE(image.isAllocated());
	// 4 x 2 texels of 4 bytes each make 32.
	EXPECT_EQ(image.getDataSize(), 32u);
	ImageSampler sampler(image, Slice());
	sampler.set2D(3, 1, ImageColor(255u, 128u, 0u, 255u));
	Image linear = image.toFormat(FormatRGBAf32);
	ASSERT_EQ(linear.getFormat(), FormatRGBAf32);
	const float *texel = reinterpret_cast<const float*>(linear.getData(Origin(3, 1)));
	EXPECT_EQ(texel[0], 1.0f);
	// The conversion divides by 255 and applies no color curve, so the middle value can be
	// compared exactly.
	EXPECT_EQ(texel[1], 128.0f / 255.0f);
	EXPECT_STREQ(linear.getDescription().get(), "2D RGBAf32 4x2");
	// Equality compares the objects behind the handles, not the texels: a copied handle is equal,
	// a clone with the same content is not.
	Image copy = linear;
	EXPECT_TRUE(copy == linear);
	EXPECT_FALSE(linear.clonePtr() == linear);
}

// a triangle built through the public classes alone; the containers own the parts
TEST(PublicABI, MeshClasses) {
	static_assert(sizeof(Mesh) == 3 * sizeof(void*) && sizeof(MeshGeometry) == 3 * sizeof(void*) && sizeof(MeshAttribute) == 3 * sizeof(void*));
	Counters counters;
	{
		Mesh mesh;
		EXPECT_TRUE(mesh.isValidPtr());
		EXPECT_FALSE(mesh);
		EXPECT_EQ(mesh.getNumNodes(), 0u);
		EXPECT_TRUE(mesh.isOwnerPtr());

		MeshGeometry geometry(mesh, "triangle");
		MeshNode node(mesh, "node");
		EXPECT_EQ(node.addGeometry(geometry), 0u);
		MeshIndices indices(MeshIndices::TypeTriangle, FormatRu16, 3u, "indices");
		for(uint32_t i = 0; i < 3; i++) indices.set(i, i);
		const Vector3f positions[3] = { Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f) };
		MeshAttribute position(MeshAttribute::TypePosition, FormatRGBf32, 3u, "position");
		position.setData(positions);
		// Adding hands both parts to the geometry, so their handles stop being owners, as the next
		// checks confirm.
		EXPECT_EQ(geometry.addAttribute(position, indices), 0u);
		EXPECT_FALSE(position.isOwnerPtr());
		EXPECT_FALSE(indices.isOwnerPtr());
		EXPECT_TRUE(geometry.createBounds(true));
		EXPECT_EQ(geometry.getBoundBox().max.y, 1.0f);
		EXPECT_EQ(mesh.getNumGeometryPrimitives(), 1u);
		EXPECT_TRUE(mesh.isLoaded());

		// accessor handles refer: equal objects, a word each, no ownership
		MeshNode n0 = mesh.getNode(0);
		EXPECT_TRUE(n0 == node);
		EXPECT_EQ(n0.getCountPtr(), 1u);
		EXPECT_FALSE(n0.isOwnerPtr());
		Array<MeshAttribute> attributes = geometry.getAttributes();
		ASSERT_EQ(attributes.size(), 1u);
		EXPECT_STREQ(attributes[0].getName().get(), "position");

		// a conversion result belongs to its handle
		MeshIndices lines = indices.toType(MeshIndices::TypeLine);
		EXPECT_TRUE(lines.isOwnerPtr());
		// Each of the triangle's three edges becomes a line of two indices, so 3 indices turn into
		// 6.
		EXPECT_EQ(lines.getSize(), 6u);

		// a removed geometry belongs to its handle again
		EXPECT_TRUE(mesh.removeGeometry(geometry));
		EXPECT_TRUE(geometry.isOwnerPtr());
		// Removing the geometry from the mesh also takes it out of the node that referred to it.
		EXPECT_EQ(node.getNumGeometries(), 0u);

		MeshMaterial material(geometry, "material");
		material.addParameter(MeshMaterial::TypeRoughness, 0.25f);
		EXPECT_STREQ(material.getParameterType(0).get(), "roughness");
		EXPECT_EQ(material.getParameterScalarf32(MeshMaterial::TypeRoughness), 0.25f);
		EXPECT_STREQ(MeshAttachment::TypeFovY, "fovY");
	}
	// By now the mesh and the detached geometry have both been released; a part without an owner,
	// or with two, would upset these totals.
	EXPECT_EQ(counters.memoryDelta(), 0u);
	EXPECT_EQ(counters.allocationsDelta(), 0u);
}

// flags combine into their own type, in constant expressions too
TEST(PublicABI, FlagsCombine) {
	static_assert(std::is_same_v<decltype(Buffer::FlagStorage | Buffer::FlagSource), Buffer::Flags> && (Buffer::FlagStorage | Buffer::FlagSource) == 0x404);
	// The sum equals the combination just when the two flags share no bits, so this also proves
	// them distinct.
	static_assert(std::is_same_v<decltype(Texture::FlagTarget | Texture::FlagSource), Texture::Flags> && (Texture::FlagTarget | Texture::FlagSource) == (Texture::FlagTarget + Texture::FlagSource));
	static_assert(std::is_same_v<decltype(Window::FlagTitle | Window::FlagClose), Window::Flags> && (Window::FlagTitle | Window::FlagClose) == 3);
	static_assert(std::is_same_v<decltype(Target::BeginClear | Target::EndStore), Target::Operation> && (Target::BeginClear | Target::EndStore) == Target::OpClearStore);
	Buffer::Flags flags = Buffer::FlagRead | Buffer::FlagWrite | Buffer::FlagMapped;
	// 0x23 is 0x20 + 0x02 + 0x01, one bit for each of the three flags.
	EXPECT_EQ((uint32_t)flags, 0x23u);
}

TEST(PublicABI, DeviceModelLayouts) {
	// the features record is the implementation's, read through this layout
	static_assert(sizeof(Device::Features) == 200 && alignof(Device::Features) == 8, "the layout applications compile against");
	// Offsets are pinned besides the total size, because swapping two members of equal size would
	// leave sizeof unchanged.
	static_assert(offsetof(Device::Features, recursionDepth) == 24 && offsetof(Device::Features, subgroupSize) == 32);
	static_assert(offsetof(Device::Features, uniformAlignment) == 64 && offsetof(Device::Features, maxUniformSize) == 144);
	static_assert(offsetof(Device::Features, videoMemory) == 168 && offsetof(Device::Features, initialized) == 196);
	// table pointer, the three-word record, then the extra members
	static_assert(sizeof(Context) == 5 * sizeof(void*) && sizeof(Surface) == 6 * sizeof(void*) && sizeof(Device) == 7 * sizeof(void*));
	// a shader's record, then the compiler's after it
	static_assert(sizeof(Shader) == 4 * sizeof(void*) && sizeof(ShaderCompiler) == 7 * sizeof(void*));

	EXPECT_STREQ(getPlatformName(PlatformAny), "Any");
	EXPECT_EQ(findPlatformName("oPeNgL"), PlatformGL);
	LogLines log;
	// A platform this build doesn't know leaves a valid handle that tests false and logs one line;
	// the constructor doesn't throw.
	Context context(PlatformD3D11, 0);
	EXPECT_FALSE((bool)context);
	EXPECT_TRUE(context.isValidPtr());
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0].text, "Context::constructor(): unknown platform Direct3D11\n");
}

// the virtual slots of the public Window, which application windows extend:
// two destructor slots, then the operations in this order
TEST(PublicABI, WindowSlots) {
	using W = Window;
	// The order is the contract: a virtual function inserted in the middle shifts the later ones
	// and breaks applications built earlier. The casts pick one overload each, since the name
	// alone is ambiguous.
	const uint32_t slots[] = {
		virtual_slot(&W::getClassName),
		virtual_slot(&W::isCreated),
		virtual_slot(static_cast<bool (W::*)(const char*, W::Flags)>(&W::create)),
		virtual_slot(static_cast<bool (W::*)(const String&, W::Flags)>(&W::create)),
		virtual_slot(static_cast<bool (W::*)(W::Flags)>(&W::create)),
		virtual_slot(&W::release),
		virtual_slot(&W::render),
		virtual_slot(&W::present),
		virtual_slot(&W::finish),
		virtual_slot(&W::setFlags),
		virtual_slot(&W::setHidden),
		virtual_slot(&W::setFocused),
		virtual_slot(&W::setMinimized),
		virtual_slot(&W::setFullscreen),
		virtual_slot(static_cast<bool (W::*)(const char*)>(&W::setTitle)),
		virtual_slot(static_cast<bool (W::*)(const String&)>(&W::setTitle)),
		virtual_slot(&W::setIcon),
		virtual_slot(&W::setGeometry),
		virtual_slot(&W::setPosition),
		virtual_slot(&W::setSize),
		virtual_slot(&W::setMouse),
		virtual_slot(&W::setMouseHidden),
		virtual_slot(&W::setMouseClipped),
		virtual_slot(&W::setMouseCursor),
		virtual_slot(&W::run),
		virtual_slot(&W::isRunning),
		virtual_slot(&W::stop),
	};
	// Index 0 is expected in slot 2, after the destructors, and the last entry, index 26, in slot
	// 28.
	for(uint32_t i = 0; i < sizeof(slots) / sizeof(slots[0]); i++) EXPECT_EQ(slots[i], i + 2) << "operation " << i;
	// forwarding operations are not virtual
	EXPECT_EQ(virtual_slot(&W::getWidth), ~0u);
	// virtual_slot answers ~0u for a function that isn't virtual.
	EXPECT_EQ(virtual_slot(&W::clear), ~0u);
	// table pointer, the record, then surface, platform and index
	static_assert(sizeof(Window) == 6 * sizeof(void*));
	// These values are compiled into applications, so renumbering a key or flag would change its
	// meaning for programs already built. NumKeys is one past KeyF12, 164 + 1.
	static_assert(Window::DefaultFlags == 59 && Window::NumFlags == 18 && Window::KeyF12 == 164 && Window::NumKeys == 165 && Window::KeyOption == Window::KeyCtrl);
	static_assert(Window::ButtonAux2 == 128 && Window::NumCursors == 11 && Window::FlagMultisample == 0x1c00);
}

// the virtual slots of the public Device and App, and the recorders' layouts
TEST(PublicABI, DeviceAndAppSlots) {
	EXPECT_EQ(virtual_slot(&Device::getClassName), 2u);
	EXPECT_EQ(virtual_slot(&Device::setTracing), 3u);
	EXPECT_EQ(virtual_slot(&Device::getName), ~0u);
	EXPECT_EQ(virtual_slot(&App::getClassName), 2u);
	EXPECT_EQ(virtual_slot(&Compute::getClassName), 2u);
	EXPECT_EQ(virtual_slot(&Command::getClassName), 2u);
	// table pointer and the record; App's state in eight words
	static_assert(sizeof(Compute) == 4 * sizeof(void*) && sizeof(Command) == 4 * sizeof(void*) && sizeof(App) == 9 * sizeof(void*));
	static_assert(sizeof(Viewport) == 24 && offsetof(Viewport, zfar) == 20 && sizeof(Scissor) == 16 && offsetof(Scissor, height) == 12);
	EXPECT_EQ(Scissor().width, 32767);
	EXPECT_EQ(Viewport().height, 1.0f);

	// Writable arrays, because argv holds char pointers and string literals are const.
	char program[] = "program";
	char option[] = "-m";
	char mode[] = "fhd";
	char *argv[] = { program, option, mode };
	App app(3, argv);
	// The mode option "fhd" sets the width to 1920 in the constructor, before create is called.
	EXPECT_EQ(app.getWidth(), 1920u);
	EXPECT_TRUE(app.create(PlatformUnknown, App::getVersion()));
	// An unknown platform passed to create must end up as PlatformAny.
	EXPECT_EQ(app.getPlatform(), PlatformAny);
	EXPECT_FALSE((bool)Compute::null);
	EXPECT_FALSE((bool)Command::null);
}
