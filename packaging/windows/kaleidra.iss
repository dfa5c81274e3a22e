; Kaleidra's Windows installer (Inno Setup 6.3 or later).
;   iscc /DAppVersion=0.3.0+30 /DSourceDir=C:\path\to\deploy /DOutputDir=C:\out kaleidra.iss
; SourceDir holds overlay.exe with everything windeployqt put beside it.
;
; Installs for the current user only (no elevation), so the program's own update can
; run it with /VERYSILENT /CLOSEAPPLICATIONS /RESTARTAPPLICATIONS /NORESTART (all
; standard Setup switches) without a prompt, and registers the tessarine: links for
; that user.

#ifndef AppVersion
  #define AppVersion "0.3.0+30"
#endif
#ifndef SourceDir
  #define SourceDir "..\..\build\release\deploy"
#endif
#ifndef OutputDir
  #define OutputDir "..\..\build\release\installer"
#endif

[Setup]
AppId={{6F4C2B1E-8A53-4D1C-9C8B-5E2A7D90B3F4}
AppName=Kaleidra
AppVersion={#AppVersion}
AppVerName=Kaleidra {#AppVersion}
AppPublisher=Sierrazul:RP
AppPublisherURL=https://sierrazulrp.es/
PrivilegesRequired=lowest
DefaultDirName={localappdata}\Programs\Kaleidra
DefaultGroupName=Kaleidra
DisableProgramGroupPage=yes
DisableDirPage=auto
ArchitecturesAllowed=x64compatible
ArchitecturesInstallIn64BitMode=x64compatible
MinVersion=10.0
OutputDir={#OutputDir}
OutputBaseFilename=kaleidra-setup-{#AppVersion}
SetupIconFile=..\icons\kaleidra.ico
UninstallDisplayIcon={app}\overlay.exe
Compression=lzma2/max
SolidCompression=yes
WizardStyle=modern
; The update closes the running program itself before Setup starts; these make sure
; that a copy still running is closed and the files can be replaced.
CloseApplications=yes
RestartApplications=yes
ChangesAssociations=yes

[Languages]
Name: "es"; MessagesFile: "compiler:Languages\Spanish.isl"

[Tasks]
Name: "desktopicon"; Description: "{cm:CreateDesktopIcon}"; GroupDescription: "{cm:AdditionalIcons}"; Flags: unchecked

[Files]
Source: "{#SourceDir}\*"; DestDir: "{app}"; Flags: ignoreversion recursesubdirs createallsubdirs

[Icons]
Name: "{userprograms}\Kaleidra"; Filename: "{app}\overlay.exe"; WorkingDir: "{app}"
Name: "{userdesktop}\Kaleidra"; Filename: "{app}\overlay.exe"; WorkingDir: "{app}"; Tasks: desktopicon

[Registry]
; tessarine:// links start the program with the link as its argument.
Root: HKCU; Subkey: "Software\Classes\tessarine"; ValueType: string; ValueName: ""; ValueData: "URL:tessarine"; Flags: uninsdeletekey
Root: HKCU; Subkey: "Software\Classes\tessarine"; ValueType: string; ValueName: "URL Protocol"; ValueData: ""
Root: HKCU; Subkey: "Software\Classes\tessarine\DefaultIcon"; ValueType: string; ValueName: ""; ValueData: """{app}\overlay.exe"",0"
Root: HKCU; Subkey: "Software\Classes\tessarine\shell\open\command"; ValueType: string; ValueName: ""; ValueData: """{app}\overlay.exe"" ""%1"""

[Run]
; After an interactive install the player may start the program; after a silent
; update it starts again by itself (the update had closed it).
Filename: "{app}\overlay.exe"; WorkingDir: "{app}"; Description: "{cm:LaunchProgram,Kaleidra}"; Flags: nowait postinstall skipifsilent
Filename: "{app}\overlay.exe"; WorkingDir: "{app}"; Flags: nowait runasoriginaluser; Check: WizardSilent
