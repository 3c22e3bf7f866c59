// What the host-facing object, compiled for MSVC's ABI, asks of a C runtime when MinGW links it.
//
// MSVC's run-time type records point at type_info's operation table, which an MSVC link takes
// from the C runtime's static library. No runtime calls through it (casts and typeid compare the
// records' names), so the link gets this stand-in under that name (see module/CMakeLists.txt): one
// slot, the destructor, which does nothing.
namespace {

void *TypeInfoDestructorStandIn(void *self, unsigned)
{
    return self;
}

}  // namespace

extern "C" {
// Marks a module that uses floating point; MSVC's start-up code reads it, MinGW's does not.
int _fltused = 0;
}

extern "C" void *const MsvcTypeInfoVftable[1] = {reinterpret_cast<void *>(&TypeInfoDestructorStandIn)};
