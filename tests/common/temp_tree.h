// A scratch folder for one test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempTree {
public:
    TempTree()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kavtec-common-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
    }
    ~TempTree() { std::filesystem::remove_all(root_); }
    std::string path(const std::string &relative = "") const { return root_ + "/" + relative; }
    // Writes a file, creating its folders.
    std::string write(const std::string &relative, const std::string &content) const
    {
        std::filesystem::path file = path(relative);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }

private:
    std::string root_;
};
