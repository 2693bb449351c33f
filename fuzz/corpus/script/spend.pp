function Setup: Boolean;
begin
  DriverName := 'Spend Driver'; DriverLongName := 'Spends its steps'; DriverShortName := 'Spend';
  DriverExtension := 'spd'; DriverType := 1; Result := True
end;
function Valid: Boolean;
begin
  while True do ;
end;
function Process: Boolean;
begin
  Result := False
end;
