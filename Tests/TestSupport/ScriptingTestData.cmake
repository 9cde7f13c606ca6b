# The data folder of the tests that run scripts: Data/Managed holds the
# engine assembly and the test scripts (Tests/Runtime/Mono/Scripts), compiled
# with debug symbols. Included by every test folder that boots the runtime.
include_guard(GLOBAL)

set(_data ${CMAKE_BINARY_DIR}/TestData/Scripting)
file(GLOB _scripts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Tests/Runtime/Mono/Scripts/*.cs)
quelt_add_managed_assembly(QueltTestScriptsAssembly
  OUTPUT ${_data}/Managed/QueltTestScripts.dll
  SOURCES ${_scripts}
  REFERENCES ${QUELT_ENGINE_ASSEMBLY}
  DEPENDS QueltEngineAssembly)
quelt_add_managed_data_folder(QueltScriptTestData
  FOLDER ${_data}/Managed
  ASSEMBLIES ${QUELT_ENGINE_ASSEMBLY}
  DEPENDS QueltEngineAssembly QueltTestScriptsAssembly)

# Gives a test program the data folder (ScriptingTestDataFolder() in
# ScriptingTestFixture.h).
function(quelt_use_script_test_data target)
  add_dependencies(${target} QueltScriptTestData)
endfunction()
