#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: scripts/setup.sh [--arm64]
#   --arm64  also the cross compiler, qemu-user and the arm64 (multiarch)
#            packages of the dependencies, for the arm64 preset
set -euo pipefail

# libraries the library and its tests link; their arm64 twins serve the cross build
libraries=(
    zlib1g-dev liblz4-dev
    libbearssl-dev  # TLS engine of the TLS sockets
    libpng-dev libjpeg62-turbo-dev  # PNG and JPEG image streams
    libgtest-dev libgmock-dev
    libdraco-dev libwebp-dev  # Draco and WebP streams of meshtool's plug-ins (optional: left out when missing)
    libx11-dev  # Xlib with the keyboard extension: the X11 windows
    libxtst-dev  # XTest: input of the window tests from C++
    libvulkan-dev  # the Vulkan headers of the Vulkan back end (the loader is opened at run time)
    libgl-dev libglx-dev  # the GL and GLX headers of the OpenGL back end (libGL is opened at run time)
    libxrandr-dev  # XRandR: the desktop's screens and modes
)
packages=(
    build-essential cmake ninja-build ccache pkgconf
    libbenchmark-dev libeigen3-dev libglm-dev
    libtbb-dev libboost-dev  # parallel_sort and spreadsort: peers of the GPU sort benchmark
    python3-lz4  # the LZ4 peer the stream tests run
    tzdata  # zone files of the local-time tests
    glslang-tools  # compiler that checks the GLSL names of the format table; glslangValidator -E, peer of the shader preprocessor tests
    glslang-dev  # glslang in process: peer of the shader preprocessor and compiler benchmarks (optional)
    libshaderc-dev  # shaderc in process: peer of the compiler benchmark (optional)
    mcpp libmcpp-dev  # mcpp -P and mcpp_lib_main: peers of the shader preprocessor tests and benchmark (optional)
    openssl  # certificates and the TLS peer of the TLS socket tests
    rapidjson-dev libsimdjson-dev nlohmann-json3-dev  # peers of the JSON benchmark
    clang libclang-rt-14-dev  # compiler and libFuzzer of the fuzz targets
    lld  # the linker of the native builds (much faster on the large test executables)
    jq  # second reader of the large JSON test documents
    spirv-tools spirv-headers glslc  # spirv-as, spirv-val, the core grammar and glslc (with glslangValidator): SPIR-V fixtures and checks; the binary parser peer of the SPIR-V benchmark
    libzip-dev libarchive-dev  # peers of the archive benchmark
    libxml2-utils  # xmllint, the reader that checks saved XML documents
    libpugixml-dev libxml2-dev libtinyxml2-dev  # peers of the XML benchmark
    libmuparser-dev  # second evaluator of the expression tests, peer of the expression benchmark
    zip unzip libarchive-tools  # makers of the archive test fixtures
    python3-numpy  # maker of the image conversion fixtures
    libimath-dev  # half-float peer of the image conversion benchmark
    python3-pil  # the Pillow peer of the image resizing tests
    python3-scipy  # cKDTree, the neighbour-query peer of the spatial grid tests
    libegl-dev libegl-mesa0 libgl1-mesa-dri  # EGL and llvmpipe: the GL peer of the block coder tests
    libnvtt-bin  # nvcompress and nvdecompress, block coder peers (BC1 to BC5 only in this version: no BC6H or BC7)
    libstb-dev libopencv-imgproc-dev  # peers of the image resizing benchmark
    libmeshoptimizer-dev  # vertex remap, vertex cache and meshlet peer of the mesh tests and benchmarks
    libmetis-dev  # k-way partition peer of the cluster graph tests and benchmark
    libembree-dev  # ray/triangle oracle of the ray-tracing tests, peer of the structure and ray benchmarks (optional)
    libcgal-dev  # Garland-Heckbert peer of the reduction benchmark (header-only)
    tetgen  # the program the tetrahedral solid benchmark runs beside ours
    libassimp-dev  # peer of the smooth normal and tangent tests, the FBX world-space vertex test, the normal and FBX benchmarks
    imagemagick pngcheck  # maker of PNG and CMYK JPEG fixtures, checker of saved PNG files
    libjpeg-turbo-progs libimage-exiftool-perl  # cjpeg/djpeg and exiftool: JPEG fixtures and decoding peer
    libtiff-tools python3-tifffile gdal-bin openimageio-tools  # TIFF fixtures (tiffcp, raw2tiff, gdal_translate, maketx) and readers
    libtiff-dev  # libtiff, the SGI log peer of the TIFF tests and of the TIFF benchmark
    libspng-dev  # second peer of the PNG decoding benchmark
    netpbm  # pamdepth, ppmtotga, ppmtobmp, pnmtosgi: peers of the PPM, TGA, BMP and SGI streams
    icoutils  # icotool, maker and checker of icon and cursor files
    openexr libopenexr-dev  # OpenEXR fixtures and checkers (exrheader, exrmaketiled, ...), peer of the EXR benchmark
    assimp-testmodels assimp-utils  # FBX sample files and the second reader of the FBX tests
    hyperfine  # times the meshtool benchmark beside gltfpack
    libtinyobjloader-dev python3-pywavefront admesh python3-stl  # OBJ and STL peers: readers of the samples and of our output
    openscenegraph  # osgconv: writer of the OpenFlight test files and their OBJ conversion
    libtinygltf-dev gltfpack  # second glTF readers
    python3-meshio libopenmesh-dev python3-open3d  # PLY peers: writer and reader of the PLY tests, peer of the PLY benchmark
    lib3ds-dev  # second reader of the 3DS sample counts
    python3-collada opencollada-tools  # pycollada and opencolladavalidator: reader and schema check of the COLLADA writer's output
    libnvtt-bin astcenc  # nvcompress, nvdecompress, nvddsinfo and astcenc: block coder and DDS, ASTC and KTX stream peers
    libsquish-dev  # BC1-BC5 peer of the block coder benchmarks (optional, benchmark only)
    android-libetc1-dev  # ETC1 peer of the ETC2 encoding benchmark (optional, benchmark only)
    libastcenc-dev  # astcenc's library: in-process ASTC peer of the block coder benchmarks (optional, benchmark only)
    libopenimageio-dev  # OpenImageIO's readers: peer of the image stream benchmarks only (found by pkg-config, optional)
    draco webp  # draco_encoder/decoder/transcoder and cwebp/dwebp: makers and checkers of the plug-in fixtures (meshio is above)
    libosd-dev  # OpenSubdiv: peer of the subdivision tests and benchmark (not in the cross build)
    libcitygml-bin  # citygmltest: the CityGML reader beside ours in the meshtool benchmark
    spirv-cross libspirv-cross-c-shared-dev  # SPIR-V reflection in process: the module comparison of the compiler tests
    mesa-vulkan-drivers libvulkan-dev vulkan-validationlayers  # lavapipe, the Vulkan headers and the validation layer: the compute runner of the compiler tests
    vulkan-tools libvulkan-volk-dev  # vulkaninfo and volk: peers of the Vulkan loader's adapter and entry-point tests
    libgles-dev  # GLES headers beside EGL: the GL and GLES runs of the GL translator tests
    xvfb  # the X server of the window tests
    xdotool x11-utils x11-apps xclip xsel  # peers of the window tests: input, xprop and xwininfo, xwd, the clipboard
    openbox  # a reparenting window manager for the window frame test
    xserver-xephyr x11-xserver-utils  # a nested X server with modes to switch, and xrandr: the desktop tests
    apitrace apitrace-tracers  # the call-level oracle of the OpenGL back end's tests (release stage)
    libglew-dev  # glewInit: the peer of the OpenGL loader benchmark
    pciutils python3-psutil vulkan-tools mesa-utils  # lspci, psutil, vulkaninfo and glxinfo: peers of the system information tests
    libgtk2.0-dev libgtk-3-dev qtbase5-dev qtchooser  # toolkits the dialogs library is built against at run time (scenario tests)
    zenity  # the reference dialogs that check the recipes of the dialog scenario tests
    "${libraries[@]}"
)

arm64=0
for argument in "$@"; do
    case "$argument" in
        --arm64) arm64=1 ;;
        *) echo "setup: unknown argument $argument" >&2; exit 2 ;;
    esac
done

sudo_cmd=""
if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi

if [ $arm64 -eq 1 ]; then
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        $sudo_cmd dpkg --add-architecture arm64
    fi
    packages+=(g++-aarch64-linux-gnu qemu-user libstdc++6:arm64 pkgconf:arm64)
    for library in "${libraries[@]}"; do packages+=("$library:arm64"); done
fi

# the glTF validator's runtime, unless a Node.js with its own npm is there already
# (a bundled npm conflicts with Debian's package of it)
if ! command -v npm > /dev/null; then packages+=(nodejs npm); fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 update -qq
    $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

# the glTF validator, pinned by its lockfile
validator="$(cd "$(dirname "$0")/.." && pwd)/tests/tools/gltf"
if [ ! -d "$validator/node_modules/gltf-validator" ]; then
    (cd "$validator" && npm ci --no-audit --no-fund --silent)
fi

# three's KTX loader, the reader of our KTX saves, pinned by its lockfile
ktx_loader="$(cd "$(dirname "$0")/.." && pwd)/tests/tools/ktx"
if [ ! -d "$ktx_loader/node_modules/three" ]; then
    (cd "$ktx_loader" && npm ci --no-audit --no-fund --silent)
fi

# the USD readers that accept the crate writer's fixtures, pinned by their lockfile
usd_peers="$(cd "$(dirname "$0")/.." && pwd)/tests/tools/usd"
if [ ! -d "$usd_peers/node_modules/tinyusdz" ] || [ ! -d "$usd_peers/node_modules/three" ]; then
    (cd "$usd_peers" && npm ci --no-audit --no-fund --silent)
fi

# studio lights of blender-data (DWA-compressed OpenEXR files), fetched rather than
# installed and unpacked into the build tree for the OpenEXR tests
fixtures="$(cd "$(dirname "$0")/.." && pwd)/build/fixtures"
if [ ! -d "$fixtures/studiolights" ]; then
    mkdir -p "$fixtures/download"
    (cd "$fixtures/download" && apt-get download blender-data && dpkg-deb -x blender-data_*.deb unpacked)
    mv "$fixtures/download/unpacked/usr/share/blender/datafiles/studiolights" "$fixtures/studiolights"
    rm -rf "$fixtures/download"
fi

# piglit's generated built-in function compute tests, extracted alone from the
# package (it unpacks to 2 GB) and turned into Vulkan GLSL with their probes
if [ ! -d "$fixtures/piglit" ]; then
    mkdir -p "$fixtures/download"
    (cd "$fixtures/download" && apt-get download piglit && dpkg-deb --fsys-tarfile piglit_*.deb |
        tar -x --wildcards './usr/lib/*/piglit/generated_tests/spec/*/execution/built-in-functions/cs-*.shader_test')
    /usr/bin/python3 "$(cd "$(dirname "$0")/.." && pwd)/tests/spirv/piglit_vulkan.py" "$fixtures/download/usr/lib" "$fixtures/download/piglit"
    mv "$fixtures/download/piglit" "$fixtures/piglit"
    rm -rf "$fixtures/download"
fi

# the Shadertoy programs of kodi-visualization-shadertoy-data (GLSL text only),
# fetched rather than installed: the compiler's conformance corpus
if [ ! -d "$fixtures/shadertoy" ]; then
    mkdir -p "$fixtures/download"
    (cd "$fixtures/download" && apt-get download kodi-visualization-shadertoy-data &&
        dpkg-deb --fsys-tarfile kodi-visualization-shadertoy-data_*.deb | tar -x --wildcards './usr/share/kodi/addons/*/resources/shaders/*')
    mv "$fixtures/download"/usr/share/kodi/addons/*/resources/shaders "$fixtures/shadertoy"
    rm -rf "$fixtures/download"
fi

# glslang's test shaders (Test/) from its Debian source package, through a
# private deb-src list and list state: the system's apt sources are untouched
if [ ! -d "$fixtures/glslang-test" ]; then
    apt_dir="$fixtures/download/apt"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/parts" "$apt_dir/cache/archives/partial"
    codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $codename main" > "$apt_dir/sources.list"
    apt_private=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
        -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
    apt-get "${apt_private[@]}" update -qq
    (cd "$fixtures/download" && apt-get "${apt_private[@]}" source --download-only glslang &&
        tar -xzf glslang_*.orig.tar.gz --wildcards '*/Test/*')
    mv "$fixtures/download"/glslang-*/Test "$fixtures/glslang-test"
    rm -rf "$fixtures/download"
fi

# lavapipe of bookworm-backports' Mesa for the Vulkan suites, fetched through a
# private list, state and cache and unpacked, never installed: GL and EGL keep
# bookworm's Mesa. Its libraries resolve against bookworm's libdrm and LLVM 15
# (lazily: one libdrm_amdgpu function of the radeonsi path is missing there).
mesa_backport="25.0.7-2~bpo12+1"
if [ ! -f "$fixtures/lavapipe/lvp_icd.json" ] && [ "$(dpkg --print-architecture)" = amd64 ]; then
    apt_dir="$fixtures/download/apt"
    mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/parts" "$apt_dir/cache/archives/partial"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-backports main" > "$apt_dir/sources.list"
    apt_private=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
        -o "Dir::State=$apt_dir/state" -o "Dir::Cache=$apt_dir/cache")
    apt-get "${apt_private[@]}" update -qq
    (cd "$fixtures/download" && apt-get "${apt_private[@]}" download -qq \
        "mesa-vulkan-drivers=$mesa_backport" "mesa-libgallium=$mesa_backport")
    for deb in "$fixtures/download"/mesa-*.deb; do dpkg -x "$deb" "$fixtures/download/unpacked"; done
    mkdir -p "$fixtures/lavapipe"
    mv "$fixtures/download/unpacked/usr/lib/x86_64-linux-gnu" "$fixtures/lavapipe/lib"
    # the driver JSON with the absolute path of the unpacked driver
    api_version="$(sed -n 's/.*"api_version": *"\([0-9.]*\)".*/\1/p' "$fixtures/download/unpacked/usr/share/vulkan/icd.d/lvp_icd.json")"
    printf '{\n    "file_format_version": "1.0.0",\n    "ICD": {\n        "library_path": "%s",\n        "api_version": "%s"\n    }\n}\n' \
        "$fixtures/lavapipe/lib/libvulkan_lvp.so" "$api_version" > "$fixtures/lavapipe/lvp_icd.json"
    rm -rf "$fixtures/download"
fi
