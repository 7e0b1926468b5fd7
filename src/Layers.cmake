# The layers of the program, written once. For each folder: the folders
# whose headers its code may include. The build links each logic library
# to the libraries of those folders and to nothing else, and the layer
# check of the test suite (cmake/CheckLayers.cmake) fails on an #include
# that crosses this table. "ui" stands for the window code in every
# <folder>/ui/; no logic folder may use it.
set(KELVARA_USES_link    link device)
set(KELVARA_USES_device  link device)
set(KELVARA_USES_journal link device journal)
set(KELVARA_USES_app     link device journal app)
set(KELVARA_USES_desktop link device app desktop)
set(KELVARA_USES_paramlist link device app paramlist)
set(KELVARA_USES_paramedit link device app paramlist paramedit)
set(KELVARA_USES_drivetype link device app paramlist paramedit drivetype)
set(KELVARA_USES_scope   link device app scope)
set(KELVARA_USES_sim     link device app sim)
set(KELVARA_USES_history link device journal app history)
set(KELVARA_USES_telemetry link device app telemetry)
set(KELVARA_USES_report  link device journal app paramlist paramedit report)
set(KELVARA_USES_print   print)
set(KELVARA_USES_cli     link device journal app paramlist paramedit drivetype scope sim report history telemetry cli)
set(KELVARA_USES_ui      link device journal app desktop paramlist paramedit drivetype scope sim report history telemetry print ui)

# The library that holds each folder's logic. The link and the drive model
# are one library: the scheduler dispatches to drives, drives queue commands.
set(KELVARA_LIBRARY_link    kelvara_link)
set(KELVARA_LIBRARY_device  kelvara_link)
set(KELVARA_LIBRARY_journal kelvara_journal)
set(KELVARA_LIBRARY_app     kelvara_app)
set(KELVARA_LIBRARY_desktop kelvara_desktop)
set(KELVARA_LIBRARY_paramlist kelvara_paramlist)
set(KELVARA_LIBRARY_paramedit kelvara_paramedit)
set(KELVARA_LIBRARY_drivetype kelvara_drivetype)
set(KELVARA_LIBRARY_scope   kelvara_scope)
set(KELVARA_LIBRARY_sim     kelvara_sim)
set(KELVARA_LIBRARY_history kelvara_history)
set(KELVARA_LIBRARY_telemetry kelvara_telemetry)
set(KELVARA_LIBRARY_report  kelvara_report)
set(KELVARA_LIBRARY_print   kelvara_print)
set(KELVARA_LIBRARY_cli     kelvara_cli_lib)

# Layers that draw (QtGui, never QtWidgets): the report's PDF, which
# kelvara-cli makes too, through the module it loads.
set(KELVARA_DRAWING_LAYERS print)

# What a folder's program (its main.cpp) may use besides its folder's
# layers, a folder or one header by its path: kelvara-cli loads the
# report's PDF drawing at run time (the module kelvara-pdf) through its
# face, which needs QtCore only; it links nothing of the drawing layer.
set(KELVARA_PROGRAM_USES_cli print/PdfModule.h)
