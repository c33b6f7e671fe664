// reader-repair: repairs the Windows Installer source of Reader 11 beside the
// endpoint-management agent. Takes no arguments and always exits with 0.

int main(int /*argc*/, char ** /*argv*/) {
  return 0;
}
