// The README's list of the engine's classes that are not in the class list
// names exactly the classes that the engine declares and does not register.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/Object.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tests/TestSupport/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace
{
// Every class declared with the class macros in the headers under `folder`.
std::set<std::string> DeclaredClasses(const std::string& folder)
{
    static const std::regex s_Declaration(R"(^\s*REGISTER_DERIVED_(?:ABSTRACT_)?CLASS\((\w+),)");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TestSourcePath(folder)))
    {
        if (entry.path().extension() != ".h")
            continue;
        std::ifstream file(entry.path());
        std::string line;
        std::smatch match;
        while (std::getline(file, line))
            if (line.find("REGISTER_DERIVED_") != std::string::npos &&
                std::regex_search(line, match, s_Declaration))
                names.insert(match[1]);
    }
    return names;
}

// The class names in backquotes in the README's item that starts with `item`.
std::set<std::string> ClassesNamedInReadme(const std::string& item)
{
    std::ifstream file(TestSourcePath("README.md"));
    std::string line, text;
    bool inItem = false;
    while (std::getline(file, line))
    {
        if (line.rfind("- ", 0) == 0 || line.empty())
            inItem = line.rfind(item, 0) == 0;
        if (inItem)
            text += line + "\n";
    }
    static const std::regex s_Name("`([A-Z][A-Za-z0-9]*)`");
    std::set<std::string> names;
    for (std::sregex_iterator it(text.begin(), text.end(), s_Name), end; it != end; ++it)
        names.insert((*it)[1]);
    return names;
}
} // namespace

TEST(ClassList, TheReadmeNamesEveryDeclaredClassThatIsNotInTheList)
{
    ScopedClassRegistry registry;
    RegisterAllClasses();
    Object::InitializeAllClasses();
    std::set<std::string> leftOut;
    for (const char* folder : {"Runtime", "External"})
        for (const std::string& name : DeclaredClasses(folder))
            if (Object::StringToClassID(name) == -1)
                leftOut.insert(name);
    ASSERT_FALSE(leftOut.empty());
    EXPECT_EQ(ClassesNamedInReadme("- Classes that exist but"), leftOut);
}
