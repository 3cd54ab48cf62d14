Sub Main
  If x Then
  x = (((1 +
End Sub
Sub
