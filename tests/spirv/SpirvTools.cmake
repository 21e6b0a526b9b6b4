# SPIRV-Tools' validator in process (SpirvCheck.h), when found: not in the cross build.
# Included by the tests and the fuzz targets.
include_guard(GLOBAL)
if(NOT CMAKE_CROSSCOMPILING)
    find_package(PkgConfig)
    if(PkgConfig_FOUND)
        pkg_check_modules(NORVANE_SPIRV_TOOLS QUIET IMPORTED_TARGET GLOBAL SPIRV-Tools)
        if(NOT NORVANE_SPIRV_TOOLS_FOUND)
            pkg_check_modules(NORVANE_SPIRV_TOOLS QUIET IMPORTED_TARGET GLOBAL SPIRV-Tools-shared)
        endif()
    endif()
endif()
# norvane_link_spirv_tools(target): the validator linked into target, with NORVANE_TEST_SPIRV_TOOLS=1
function(norvane_link_spirv_tools target)
    if(TARGET PkgConfig::NORVANE_SPIRV_TOOLS)
        target_link_libraries(${target} PRIVATE PkgConfig::NORVANE_SPIRV_TOOLS)
        target_compile_definitions(${target} PRIVATE NORVANE_TEST_SPIRV_TOOLS=1)
    endif()
endfunction()
