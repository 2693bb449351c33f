{ Salvadex user file type: Debian binary packages (.deb).

  A .deb file is an "ar" archive: the eight bytes "!<arch>" LF, then members, each behind a
  60-byte header (name 16 bytes, date 12, owner 6, group 6, mode 8, size 10, all blank-padded
  text, then the two bytes "`" LF). The data follows the header and is padded to an even
  length. The first member of a package is "debian-binary" (the format version, "2.0"), then
  come control.tar.* and data.tar.*.

  Salvadex loads the first *.pp file in its folder at start-up. Setup names the file type,
  Valid says whether a candidate is one (Data.Read... read the candidate's bytes, little-endian),
  Process sets FFilesize to the file's size and adds details with Data.AddDescription.

  Numbers: Data.ReadLongWord stores the four bytes into an Integer, so bytes above $7F in the
  last place give a negative value; a hex literal of up to eight digits is the same 32-bit
  pattern ($FFFFFFFF = -1), so comparing with the literal of the four bytes always works. }

const
  MaxMembers = 64;
  MaxMemberSize = $40000000;

{ Count bytes at pos as text; False when the candidate ends first. }
function ReadText(pos, count: Integer; var text: String): Boolean;
var
  i, b: Integer;
begin
  text := '';
  Result := True;
  for i := 0 to count - 1 do
  begin
    if not Data.ReadByte(pos + i, b) then
    begin
      Result := False;
      exit;
    end;
    text := text + Chr(b);
  end;
end;

{ A blank-padded decimal field of a member header; -1 when it holds no number. }
function ReadNumber(pos, count: Integer): Integer;
var
  s: String;
begin
  Result := -1;
  if ReadText(pos, count, s) then
    Result := StrToIntDef(Trim(s), -1);
end;

function Setup: Boolean;
begin
  DriverName := 'Debian Package Driver';
  DriverLongName := 'Debian binary package';
  DriverShortName := 'Debian package';
  DriverExtension := 'deb';
  DriverType := 2;  { Archives }
  Result := True;
end;

function Valid: Boolean;
var
  v: Integer;
begin
  { "!<arch>" LF, then the first member's name "debian-binary" and a blank }
  Result := Data.ReadLongWord(0, v) and (v = $72613C21) and
            Data.ReadLongWord(4, v) and (v = $0A3E6863) and
            Data.ReadLongWord(8, v) and (v = $69626564) and
            Data.ReadLongWord(12, v) and (v = $622D6E61) and
            Data.ReadLongWord(16, v) and (v = $72616E69) and
            Data.ReadWord(20, v) and (v = $2079);
end;

function Process: Boolean;
var
  at, size, count, w: Integer;
  name, version: String;
begin
  Result := False;
  at := 8;
  count := 0;
  { Walk the member headers until one is missing: the end of the package. }
  while (count < MaxMembers) and (at < MaxMemberSize) and
        Data.ReadWord(at + 58, w) and (w = $0A60) do
  begin
    size := ReadNumber(at + 48, 10);
    if (size < 0) or (size > MaxMemberSize) then
      break;
    if not ReadText(at, 16, name) then
      break;
    name := Trim(name);
    { GNU ar ends member names with a slash }
    if Copy(name, Length(name), 1) = '/' then
      name := Copy(name, 1, Length(name) - 1);
    if count = 0 then
    begin
      if (name <> 'debian-binary') or (size > 16) or not ReadText(at + 60, size, version) then
        exit;
      Data.AddDescription('Format version', Trim(version));
    end
    else if Pos('control.tar', name) = 1 then
      Data.AddDescription('Control', name)
    else if Pos('data.tar', name) = 1 then
      Data.AddDescription('Data', name);
    at := at + 60 + size + size mod 2;
    Inc(count);
  end;
  if count >= 3 then
  begin
    Data.AddDescription('Members', IntToStr(count));
    FFilesize := at;
    Result := True;
  end;
end;
