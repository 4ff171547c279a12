// The sign-in form's checks, in the order the form shows them: each failure goes under its field.

export const PASSWORD_MIN = 8;
const USERNAME = /^[a-z0-9][a-z0-9_.@-]{2,63}$/;

export interface SignInFields {
  readonly register: boolean;
  readonly username: string;
  readonly password: string;
  readonly repeat: string;
  readonly invite: string;
}

export type SignInField = "username" | "password" | "repeat" | "invite";

export type FieldErrors = Partial<Record<SignInField, string>>;

export function checkSignIn(f: SignInFields): FieldErrors {
  const errors: FieldErrors = {};
  if (!USERNAME.test(f.username.trim().toLowerCase()))
    errors.username = "账号名 3–64 位，用字母、数字、下划线、点、@ 或连字符，以字母或数字开头";
  if (f.register ? f.password.length < PASSWORD_MIN : f.password === "")
    errors.password = f.register ? "密码至少 8 位" : "请输入密码";
  if (f.register && f.repeat !== f.password) errors.repeat = "两次输入的密码不一样";
  if (f.register && f.invite.trim() === "") errors.invite = "请填写邀请码（向服务器的管理员要）";
  return errors;
}

/** The password dialog's checks; null when the change may be sent. */
export function checkNewPassword(next: string, repeat: string): string | null {
  if (next.length < PASSWORD_MIN) return "新密码至少 8 位";
  if (next !== repeat) return "两次输入的新密码不一样";
  return null;
}
