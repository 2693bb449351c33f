function A(n: Integer): Integer; forward;
function B(n: Integer): Integer; begin Result := A(n) end;
function A(n: Integer): Integer; begin Result := B(n) end;
function T: Integer; begin Result := A(1) end;
