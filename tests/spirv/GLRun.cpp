// Programs on the GL driver: the entry points are loaded once per context
// from EGL, with the GL constants they take written out here.
#include <cstring>

#include "GLRun.h"

namespace GLRun {

	namespace {

		// These widths are part of the ABI: every GL entry point below is called through them, so
		// GLenum stays 32 bits and GLintptr and GLsizeiptr stay as wide as a pointer.
		typedef unsigned int GLenum;
		typedef unsigned int GLuint;
		typedef unsigned int GLbitfield;
		typedef int GLint;
		typedef int GLsizei;
		typedef float GLfloat;
		typedef unsigned char GLboolean;
		typedef char GLchar;
		typedef intptr_t GLintptr;
		typedef intptr_t GLsizeiptr;

		constexpr GLenum GL_FRAGMENT_SHADER = 0x8b30, GL_VERTEX_SHADER = 0x8b31, GL_GEOMETRY_SHADER = 0x8dd9;
		constexpr GLenum GL_TESS_EVALUATION_SHADER = 0x8e87, GL_TESS_CONTROL_SHADER = 0x8e88, GL_COMPUTE_SHADER = 0x91b9;
		constexpr GLenum GL_COMPILE_STATUS = 0x8b81, GL_LINK_STATUS = 0x8b82, GL_INFO_LOG_LENGTH = 0x8b84;
		constexpr GLenum GL_SHADER_BINARY_FORMAT_SPIR_V = 0x9551;
		constexpr GLenum GL_SHADER_STORAGE_BUFFER = 0x90d2, GL_UNIFORM_BUFFER = 0x8a11, GL_DYNAMIC_COPY = 0x88ea, GL_MAP_READ_BIT = 0x0001;
		constexpr GLbitfield GL_ALL_BARRIER_BITS = 0xffffffffu;
		constexpr GLenum GL_FRAMEBUFFER = 0x8d40, GL_COLOR_ATTACHMENT0 = 0x8ce0, GL_FRAMEBUFFER_COMPLETE = 0x8cd5;
		constexpr GLenum GL_TEXTURE_2D = 0x0de1, GL_RGBA8 = 0x8058, GL_RGBA = 0x1908, GL_UNSIGNED_BYTE = 0x1401, GL_TEXTURE0 = 0x84c0;
		constexpr GLenum GL_TEXTURE_MIN_FILTER = 0x2801, GL_TEXTURE_MAG_FILTER = 0x2800, GL_NEAREST = 0x2600;
		constexpr GLenum GL_TEXTURE_WRAP_S = 0x2802, GL_TEXTURE_WRAP_T = 0x2803, GL_REPEAT = 0x2901;
		constexpr GLenum GL_COLOR_BUFFER_BIT = 0x4000, GL_POINTS = 0x0000, GL_TRIANGLES = 0x0004, GL_PATCHES = 0x000e, GL_PATCH_VERTICES = 0x8e72;
		constexpr GLenum GL_EXTENSIONS = 0x1f03, GL_NUM_EXTENSIONS = 0x821d, GL_PACK_ALIGNMENT = 0x0d05, GL_UNPACK_ALIGNMENT = 0x0cf5;
		// draw() binds the same texture and sampler to units 0 to 3, so a program may sample from
		// any of them.
		constexpr uint32_t TextureUnits = 4;

		// Each member is named as the GL function without its "gl" prefix, because LOAD in the
		// constructor builds the looked-up name from the member's name. A new core entry point
		// needs a line here and one in the LOAD list.
		struct GL {
			GLuint (*CreateShader)(GLenum);
			void (*ShaderSource)(GLuint, GLsizei, const GLchar *const*, const GLint*);
			void (*CompileShader)(GLuint);
			void (*GetShaderiv)(GLuint, GLenum, GLint*);
			void (*GetShaderInfoLog)(GLuint, GLsizei, GLsizei*, GLchar*);
			void (*DeleteShader)(GLuint);
			GLuint (*CreateProgram)();
			void (*AttachShader)(GLuint, GLuint);
			void (*LinkProgram)(GLuint);
			void (*GetProgramiv)(GLuint, GLenum, GLint*);
			void (*GetProgramInfoLog)(GLuint, GLsizei, GLsizei*, GLchar*);
			void (*DeleteProgram)(GLuint);
			void (*UseProgram)(GLuint);
			void (*GenBuffers)(GLsizei, GLuint*);
			void (*DeleteBuffers)(GLsizei, const GLuint*);
			void (*BindBuffer)(GLenum, GLuint);
			void (*BufferData)(GLenum, GLsizeiptr, const void*, GLenum);
			void (*BindBufferBase)(GLenum, GLuint, GLuint);
			void *(*MapBufferRange)(GLenum, GLintptr, GLsizeiptr, GLbitfield);
			GLboolean (*UnmapBuffer)(GLenum);
			void (*DispatchCompute)(GLuint, GLuint, GLuint);
			void (*MemoryBarrier)(GLbitfield);
			void (*GenFramebuffers)(GLsizei, GLuint*);
			void (*DeleteFramebuffers)(GLsizei, const GLuint*);
			void (*BindFramebuffer)(GLenum, GLuint);
			void (*FramebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint);
			GLenum (*CheckFramebufferStatus)(GLenum);
			void (*GenTextures)(GLsizei, GLuint*);
			void (*DeleteTextures)(GLsizei, const GLuint*);
			void (*BindTexture)(GLenum, GLuint);
			void (*ActiveTexture)(GLenum);
			void (*TexStorage2D)(GLenum, GLsizei, GLenum, GLsizei, GLsizei);
			void (*TexSubImage2D)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*);
			void (*TexParameteri)(GLenum, GLenum, GLint);
			void (*GenSamplers)(GLsizei, GLuint*);
			void (*DeleteSamplers)(GLsizei, const GLuint*);
			void (*BindSampler)(GLuint, GLuint);
			void (*SamplerParameteri)(GLuint, GLenum, GLint);
			void (*GenVertexArrays)(GLsizei, GLuint*);
			void (*DeleteVertexArrays)(GLsizei, const GLuint*);
			void (*BindVertexArray)(GLuint);
			void (*Viewport)(GLint, GLint, GLsizei, GLsizei);
			void (*ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
			void (*Clear)(GLbitfield);
			void (*DrawArraysInstanced)(GLenum, GLint, GLsizei, GLsizei);
			void (*PatchParameteri)(GLenum, GLint);
			void (*ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
			void (*PixelStorei)(GLenum, GLint);
			void (*GetIntegerv)(GLenum, GLint*);
			const unsigned char *(*GetStringi)(GLenum, GLuint);
			void (*Finish)();
			GLenum (*GetError)();
			// GL with ARB_gl_spirv only
			void (*ShaderBinary)(GLsizei, const GLuint*, GLenum, const void*, GLsizei);
			// Called only once State::spirv is set, which needs both of these entry points to have
			// loaded.
			void (*SpecializeShaderARB)(GLuint, const GLchar*, GLuint, const GLuint*, const GLuint*);
		};

		// Gives 0 for a type without a GL stage; glCreateShader then returns 0 as well, which
		// build() reports in its log.
		GLenum get_shader_type(Pelk::ShaderType::Type type) {
			switch(type) {
				case Pelk::ShaderType::TypeVertex: return GL_VERTEX_SHADER;
				case Pelk::ShaderType::TypeControl: return GL_TESS_CONTROL_SHADER;
				case Pelk::ShaderType::TypeEvaluate: return GL_TESS_EVALUATION_SHADER;
				case Pelk::ShaderType::TypeGeometry: return GL_GEOMETRY_SHADER;
				case Pelk::ShaderType::TypeFragment: return GL_FRAGMENT_SHADER;
				case Pelk::ShaderType::TypeCompute: return GL_COMPUTE_SHADER;
				default: return 0;
			}
		}

	} // namespace

	// A name of 0 means the object was not created; the destructor relies on this after a
	// constructor that returned early.
	struct Runner::State {
		NorvaneTestGL::Context *context = nullptr;
		GL gl = {};
		// Set only at the very end of the constructor; while it is false, get() hands out null
		// instead of this runner.
		bool ready = false;
		bool spirv = false;
		std::vector<std::string> extensions;
		GLuint framebuffer = 0;
		GLuint target = 0;
		// Stays 0 until the first setTexture(); draw() then binds texture 0 to the units.
		GLuint texture = 0;
		GLuint sampler = 0;
		GLuint vertex_array = 0;

		// The flag must match the kind of object, as programs and shaders have separate queries.
		// GL counts the terminating null in the length: a log "bad" reports 4, is read into 4
		// characters and loses the last one in the trimming loop, leaving 3.
		std::string get_log(GLuint object, bool program) {
			GLint length = 0;
			if(program) gl.GetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
			else gl.GetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
			std::string ret((size_t)((length > 0) ? length : 0), '\0');
			if(length > 0) {
				if(program) gl.GetProgramInfoLog(object, length, nullptr, &ret[0]);
				else gl.GetShaderInfoLog(object, length, nullptr, &ret[0]);
			}
			while(!ret.empty() && ret.back() == '\0') ret.pop_back();
			return ret;
		}

		// buffers bound by binding, their names in names
		void bind(const std::vector<Buffer> &buffers, std::vector<GLuint> &names) {
			// names[i] belongs to buffers[i]; the caller deletes the names once it has finished
			// with the buffers.
			names.resize(buffers.size());
			if(!names.empty()) gl.GenBuffers((GLsizei)names.size(), names.data());
			for(size_t i = 0; i < buffers.size(); i++) {
				// This local hides State::target, the texture behind the framebuffer.
				GLenum target = (buffers[i].uniform) ? GL_UNIFORM_BUFFER : GL_SHADER_STORAGE_BUFFER;
				gl.BindBuffer(target, names[i]);
				gl.BufferData(target, (GLsizeiptr)buffers[i].data.size(), buffers[i].data.data(), GL_DYNAMIC_COPY);
				// BufferData fills whatever is bound to the target itself, while shaders read the
				// indexed binding set here. Uniform and storage blocks count their bindings
				// separately, so one of each may use the same number.
				gl.BindBufferBase(target, buffers[i].binding, names[i]);
			}
		}
	};

	// Returns early on the first failure and leaves ready false. The context is kept by address,
	// so it has to outlive the runner's use.
	Runner::Runner(NorvaneTestGL::Context &context) : state(new State()) {
		State &s = *state;
		GL &gl = s.gl;
		s.context = &context;
		// Leaves the constructor at the first function that is not found. GetError is last in the
		// list, so once it is set all the others are too; the destructor builds on that order.
		#define LOAD(NAME) if(!context.proc(gl.NAME, "gl" #NAME)) return;
		LOAD(CreateShader) LOAD(ShaderSource) LOAD(CompileShader) LOAD(GetShaderiv) LOAD(GetShaderInfoLog) LOAD(DeleteShader)
		LOAD(CreateProgram) LOAD(AttachShader) LOAD(LinkProgram) LOAD(GetProgramiv) LOAD(GetProgramInfoLog) LOAD(DeleteProgram) LOAD(UseProgram)
		LOAD(GenBuffers) LOAD(DeleteBuffers) LOAD(BindBuffer) LOAD(BufferData) LOAD(BindBufferBase) LOAD(MapBufferRange) LOAD(UnmapBuffer)
		LOAD(DispatchCompute) LOAD(MemoryBarrier) LOAD(GenFramebuffers) LOAD(DeleteFramebuffers) LOAD(BindFramebuffer)
		LOAD(FramebufferTexture2D) LOAD(CheckFramebufferStatus) LOAD(GenTextures) LOAD(DeleteTextures) LOAD(BindTexture)
		LOAD(ActiveTexture) LOAD(TexStorage2D) LOAD(TexSubImage2D) LOAD(TexParameteri) LOAD(GenSamplers) LOAD(DeleteSamplers)
		LOAD(BindSampler) LOAD(SamplerParameteri) LOAD(GenVertexArrays) LOAD(DeleteVertexArrays) LOAD(BindVertexArray)
		LOAD(Viewport) LOAD(ClearColor) LOAD(Clear) LOAD(DrawArraysInstanced) LOAD(PatchParameteri) LOAD(ReadPixels)
		LOAD(PixelStorei) LOAD(GetIntegerv) LOAD(GetStringi) LOAD(Finish) LOAD(GetError)
		#undef LOAD
		GLint count = 0;
		// A core profile has no single extension string, so the names are fetched one by one.
		gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
		for(GLint i = 0; i < count; i++) {
			const unsigned char *name = gl.GetStringi(GL_EXTENSIONS, (GLuint)i);
			if(name) s.extensions.push_back((const char*)name);
		}
		// hasExtension() searches the list filled just above, so this check has to come after the
		// loop.
		if(context.getAPI() == NorvaneTestGL::API::GL && hasExtension("GL_ARB_gl_spirv")) {
			s.spirv = (context.proc(gl.ShaderBinary, "glShaderBinary") && context.proc(gl.SpecializeShaderARB, "glSpecializeShaderARB"));
		}
		// Rows are read and uploaded without padding: a row of the framebuffer is 64 * 4 = 256
		// bytes.
		gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
		gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
		gl.GenFramebuffers(1, &s.framebuffer);
		gl.GenTextures(1, &s.target);
		gl.BindTexture(GL_TEXTURE_2D, s.target);
		gl.TexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, Size, Size);
		gl.BindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
		gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.target, 0);
		// The objects made so far are still deleted by the destructor, as their names are no
		// longer 0.
		if(gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return;
		// A sampler object bound to a unit overrides the parameters of the texture there, so
		// filtering and wrapping in draw() come from here.
		gl.GenSamplers(1, &s.sampler);
		gl.SamplerParameteri(s.sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
		gl.SamplerParameteri(s.sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
		gl.SamplerParameteri(s.sampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
		gl.SamplerParameteri(s.sampler, GL_TEXTURE_WRAP_T, GL_REPEAT);
		// A core profile draws nothing without a vertex array bound. This one has no attributes,
		// so vertex shaders must derive their positions from the vertex index or constants.
		gl.GenVertexArrays(1, &s.vertex_array);
		s.ready = (gl.GetError() == 0);
	}

	Runner::~Runner() {
		State &s = *state;
		// The runners are static and end at program exit, so the context is asked for again before
		// any GL call. A null GetError means the entry points were not all loaded, and then no
		// object was created either.
		if(s.context == nullptr || NorvaneTestGL::Context::get(s.context->getAPI()) == nullptr || s.gl.GetError == nullptr) return;
		if(s.vertex_array) s.gl.DeleteVertexArrays(1, &s.vertex_array);
		if(s.sampler) s.gl.DeleteSamplers(1, &s.sampler);
		if(s.texture) s.gl.DeleteTextures(1, &s.texture);
		if(s.target) s.gl.DeleteTextures(1, &s.target);
		if(s.framebuffer) s.gl.DeleteFramebuffers(1, &s.framebuffer);
	}

	// One runner per API, built by the first call that finds a context. A construction that failed
	// is not tried again, and later calls return null too. The context is requested on every call,
	// also when the runner already exists.
	Runner *Runner::get(NorvaneTestGL::API api) {
		NorvaneTestGL::Context *context = NorvaneTestGL::Context::get(api);
		if(context == nullptr) return nullptr;
		if(api == NorvaneTestGL::API::GL) {
			static Runner gl(*context);
			return (gl.state->ready) ? &gl : nullptr;
		}
		static Runner gles(*context);
		return (gles.state->ready) ? &gles : nullptr;
	}

	NorvaneTestGL::API Runner::getAPI() const {
		return state->context->getAPI();
	}

	bool Runner::hasSpirv() const {
		return state->spirv;
	}

	// Compares the whole name, case included.
	bool Runner::hasExtension(const char *name) const {
		for(const std::string &extension : state->extensions) {
			if(extension == name) return true;
		}
		return false;
	}

	// Goes through all stages even after a failure, so the log covers each of them, and links only
	// when all compiled. The program is returned only with an empty log: a GL error still pending
	// from an earlier call fails the build as well. On success error is left untouched.
	uint32_t Runner::build(const std::vector<Stage> &stages, std::string *error) {
		GL &gl = state->gl;
		std::string log;
		GLuint program = gl.CreateProgram();
		bool compiled = true;
		for(const Stage &stage : stages) {
			GLuint shader = gl.CreateShader(get_shader_type(stage.type));
			if(shader == 0) {
				log += "no shader of the stage\n";
				compiled = false;
				continue;
			}
			// Text wins when a stage has both text and words.
			if(!stage.text.empty()) {
				const GLchar *text = stage.text.c_str();
				// Null lengths tell GL that the text ends at its terminating null.
				gl.ShaderSource(shader, 1, &text, nullptr);
				gl.CompileShader(shader);
			} else if(state->spirv) {
				// The size is in bytes: 5 words are passed as 20.
				gl.ShaderBinary(1, &shader, GL_SHADER_BINARY_FORMAT_SPIR_V, stage.words.data(), (GLsizei)(stage.words.size() * 4));
				// This is the step that compiles a SPIR-V shader and sets the compile status read
				// below. The entry point has to be called "main", and specialization constants
				// keep their defaults.
				gl.SpecializeShaderARB(shader, "main", 0, nullptr, nullptr);
			} else {
				// Nothing was compiled, so the status below is 0 and the stage counts as failed.
				log += "no SPIR-V programs on this context\n";
			}
			GLint status = 0;
			gl.GetShaderiv(shader, GL_COMPILE_STATUS, &status);
			if(!status) {
				log += Pelk::ShaderType::getTypeName(stage.type) + std::string(": ") + state->get_log(shader, false) + "\n";
				compiled = false;
			}
			gl.AttachShader(program, shader);
			// Only marks the shader: it lives on while attached and goes away with the program, so
			// its name need not be kept.
			gl.DeleteShader(shader);
		}
		// Stays 0 when linking is skipped, which leads to the failure path below.
		GLint status = 0;
		if(compiled) {
			gl.LinkProgram(program);
			gl.GetProgramiv(program, GL_LINK_STATUS, &status);
			if(!status) log += "link: " + state->get_log(program, true) + "\n";
		}
		if(GLenum code = gl.GetError()) log += "GL error " + std::to_string(code) + "\n";
		if(status && log.empty()) return program;
		gl.DeleteProgram(program);
		if(error) *error = log;
		return 0;
	}

	// Takes 0, so the result of a failed build() can be passed on.
	void Runner::destroy(uint32_t program) {
		if(program) state->gl.DeleteProgram(program);
	}

	// The size of each data vector fixes the size of its block, so an output must be sized by the
	// caller beforehand. Storage blocks are then overwritten in place with what the program left
	// in them.
	bool Runner::dispatch(uint32_t program, std::vector<Buffer> &buffers, uint32_t x, uint32_t y, uint32_t z, std::string *error) {
		GL &gl = state->gl;
		std::vector<GLuint> names;
		gl.UseProgram(program);
		state->bind(buffers, names);
		gl.DispatchCompute(x, y, z);
		// Shader writes to storage blocks are not ordered with later buffer reads by themselves;
		// without the barrier the mapping below could show old contents.
		gl.MemoryBarrier(GL_ALL_BARRIER_BITS);
		bool ret = true;
		for(size_t i = 0; i < buffers.size(); i++) {
			// A program cannot write uniform blocks, and mapping zero bytes is a GL error that
			// would fail the whole dispatch.
			if(buffers[i].uniform || buffers[i].data.empty()) continue;
			gl.BindBuffer(GL_SHADER_STORAGE_BUFFER, names[i]);
			const void *data = gl.MapBufferRange(GL_SHADER_STORAGE_BUFFER, 0, (GLsizeiptr)buffers[i].data.size(), GL_MAP_READ_BIT);
			// When a mapping fails, this block keeps its input bytes and the loop goes on with the
			// next one.
			if(data) memcpy(buffers[i].data.data(), data, buffers[i].data.size());
			else ret = false;
			gl.UnmapBuffer(GL_SHADER_STORAGE_BUFFER);
		}
		if(!names.empty()) gl.DeleteBuffers((GLsizei)names.size(), names.data());
		// A program in use is only marked by glDeleteProgram, so releasing it here lets destroy()
		// take effect at once.
		gl.UseProgram(0);
		GLenum code = gl.GetError();
		// The code is printed in decimal: GL_INVALID_OPERATION, 0x0502, reads as 1282.
		if((code != 0 || !ret) && error) *error = "GL error " + std::to_string(code) + ((ret) ? "" : ", a buffer not mapped");
		return (ret && code == 0);
	}

	// texels must hold width * height * 4 bytes, 16 for a 2x2 texture. Errors are not queried
	// here; they show up in the next build(), dispatch() or draw().
	void Runner::setTexture(uint32_t width, uint32_t height, const std::vector<uint8_t> &texels) {
		GL &gl = state->gl;
		// Storage from glTexStorage2D cannot be resized, so each call makes a new texture.
		if(state->texture) gl.DeleteTextures(1, &state->texture);
		gl.GenTextures(1, &state->texture);
		gl.BindTexture(GL_TEXTURE_2D, state->texture);
		gl.TexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, (GLsizei)width, (GLsizei)height);
		gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, (GLsizei)width, (GLsizei)height, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
		gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
		gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
	}

	// Sets all the state it depends on at each call, since the context is shared. Storage blocks
	// are bound too but not read back.
	bool Runner::draw(uint32_t program, const Draw &draw, const std::vector<Buffer> &buffers, std::vector<uint8_t> &pixels, std::string *error) {
		GL &gl = state->gl;
		std::vector<GLuint> names;
		// Binds for drawing and for reading, so ReadPixels below takes its pixels from the same
		// framebuffer.
		gl.BindFramebuffer(GL_FRAMEBUFFER, state->framebuffer);
		gl.Viewport(0, 0, Size, Size);
		// Pixels no primitive covers read back as four zero bytes, alpha included.
		gl.ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
		gl.Clear(GL_COLOR_BUFFER_BIT);
		gl.UseProgram(program);
		gl.BindVertexArray(state->vertex_array);
		for(uint32_t unit = 0; unit < TextureUnits; unit++) {
			gl.ActiveTexture(GL_TEXTURE0 + unit);
			gl.BindTexture(GL_TEXTURE_2D, state->texture);
			gl.BindSampler(unit, state->sampler);
		}
		// Back to unit 0, so that a later setTexture() binds there and not on unit 3.
		gl.ActiveTexture(GL_TEXTURE0);
		state->bind(buffers, names);
		// A patch size overrides the primitive: with patch 3, 6 vertices make two patches whatever
		// primitive says.
		GLenum mode = (draw.patch != 0) ? GL_PATCHES : (draw.primitive == PrimitivePoints) ? GL_POINTS : GL_TRIANGLES;
		if(draw.patch != 0) gl.PatchParameteri(GL_PATCH_VERTICES, (GLint)draw.patch);
		gl.DrawArraysInstanced(mode, 0, (GLsizei)draw.vertices, (GLsizei)draw.instances);
		// 64 * 64 * 4 = 16384 bytes, zero if the read fails. Pixel (3, 2), counted from the bottom
		// left, starts at (2 * 64 + 3) * 4 = 524.
		pixels.assign((size_t)Size * Size * 4, 0);
		gl.ReadPixels(0, 0, Size, Size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
		if(!names.empty()) gl.DeleteBuffers((GLsizei)names.size(), names.data());
		gl.BindVertexArray(0);
		gl.UseProgram(0);
		GLenum code = gl.GetError();
		if(code != 0 && error) *error = "GL error " + std::to_string(code);
		return (code == 0);
	}

} // namespace GLRun
