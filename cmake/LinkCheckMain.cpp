// Links the whole engine library without the platform layer (see
// CMakeLists.txt); never run.
int main()
{
    return 0;
}
