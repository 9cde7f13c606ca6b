#pragma once
// A fresh folder under the system's temporary folder, deleted with everything
// in it when the object goes away.

#include <cstdlib>
#include <filesystem>
#include <string>

class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quelt-test-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        m_Path = made != nullptr ? std::string(made) : std::string();
    }
    ~TemporaryFolder()
    {
        if (!m_Path.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(m_Path, ignored);
        }
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& Path() const { return m_Path; }
    std::string operator/(const std::string& name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
};
