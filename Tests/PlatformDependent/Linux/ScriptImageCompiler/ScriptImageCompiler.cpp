// Compiles script assemblies ahead of time with the runtime build the engine
// links (the Boehm collector's), as the installed runtime's command does with
// the other collector's: "ScriptImageCompiler --aot <assembly>..." writes
// <assembly>.so beside each (it runs the system's assembler and linker).

extern "C" int mono_main(int argc, char* argv[]);

int main(int argc, char* argv[])
{
    return mono_main(argc, argv);
}
